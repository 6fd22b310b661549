/*
 * Lists, resolves and checks audio devices on a fake host, and reads device directions from JSON.
 * The fixture sets up two inputs and two outputs with a default for each direction. Failures come
 * in two ways: `host.fail` makes a kind of call fail, and `at_call` changes the host in the middle
 * of the code under test, between two of its looks at the devices. The tests compare the error
 * code that is returned and, where logging matters, the exact text on stderr, as some failures are
 * logged and others are not.
 */
#include "mic_monitor/devices/audio_endpoints.h"
#include "platform/audio/fake_host.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

using Call = FakeAudioHost::Call;

const DeviceConfig kConfig{{2, 48000}, SampleFormat::f32};
// Its text comes back in the expected log lines, which shows that the host's own message is logged
// while the caller gets just the code.
const AudioError kServerGone{AudioErrorKind::other, "Connection refused"};

AudioDevice input(std::string id, std::string name) { return {std::move(id), std::move(name), DeviceDirection::input}; }
AudioDevice output(std::string id, std::string name) {
  return {std::move(id), std::move(name), DeviceDirection::output};
}

class AudioEndpointsTest : public ::testing::Test {
 protected:
  AudioEndpointsTest() {
    // The order here is the order the listing test expects, and the quotes in the headset's name
    // make it check JSON escaping.
    for (const AudioDevice& device : {input("mic.usb", "USB Mic"), input("mic.headset", "Headset \"Pro\""),
                                      output("out.speakers", "Speakers"), output("out.phones", "Headphones")}) {
      host.add_device(device, kConfig);
    }
    host.set_default(DeviceDirection::input, "mic.usb");
    host.set_default(DeviceDirection::output, "out.speakers");
  }

  // Changes the fake when the code under test makes its `nth` call of `call`.
  void at_call(Call call, std::size_t nth, std::function<void()> change) {
    // The hook is told of each kind of call, so both the kind and the count are compared before
    // `change` runs. `change` is moved into the hook because the hook outlives this function.
    host.on_call([this, call, nth, change = std::move(change)](Call made) {
      if (made == call && host.call_count(call) == nth) change();
    });
  }

  FakeAudioHost host;
};

TEST_F(AudioEndpointsTest, ListsBothDirectionsAsJsonInDeclaredOrder) {
  auto lists = list_monitor_devices(host);
  ASSERT_TRUE(lists.has_value()) << lists.error();
  EXPECT_EQ(serialize_device_lists(*lists),
            R"({"inputs":[{"id":"mic.usb","name":"USB Mic"},{"id":"mic.headset","name":"Headset \"Pro\""}],)"
            R"("outputs":[{"id":"out.speakers","name":"Speakers"},{"id":"out.phones","name":"Headphones"}]})");
  EXPECT_EQ(serialize_audio_endpoint({"z", "a"}), R"({"id":"z","name":"a"})");
}

TEST(AudioEndpoints, EmptySystemListsNothing) {
  FakeAudioHost empty;
  auto lists = list_monitor_devices(empty);
  ASSERT_TRUE(lists.has_value());
  // Both members are present even with nothing to list.
  EXPECT_EQ(serialize_device_lists(*lists), R"({"inputs":[],"outputs":[]})");
}

TEST_F(AudioEndpointsTest, ListingFailureIsLoggedOnceAndAnsweredAsCode) {
  host.fail(Call::devices, kServerGone);
  ::testing::internal::CaptureStderr();
  auto lists = list_monitor_devices(host);
  // An exact comparison, so a second log line would fail the test.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[mic-monitor] mic_monitor_devices_failed: Connection refused\n");
  EXPECT_EQ(lists.error(), "mic_monitor_devices_failed");
}

// The views point at string literals, which live as long as the program.
struct ResolveCase {
  std::string_view id;
  DeviceDirection direction;
  std::string_view device_id;  // empty: the call fails with `error`
  std::string_view error;
};

TEST_F(AudioEndpointsTest, ResolvesIdsAndDefaults) {
  const ResolveCase cases[] = {
      {"", DeviceDirection::input, "mic.usb", ""},
      {"", DeviceDirection::output, "out.speakers", ""},
      {"mic.headset", DeviceDirection::input, "mic.headset", ""},
      {"out.phones", DeviceDirection::output, "out.phones", ""},
      {"out.gone", DeviceDirection::output, "", "mic_monitor_output_unavailable"},
      {"out.phones", DeviceDirection::input, "", "mic_monitor_input_unavailable"},  // not an input
      {"OUT.PHONES", DeviceDirection::output, "", "mic_monitor_output_unavailable"},  // ids match exactly
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " as " + std::string(device_direction_name(c.direction)));
    ::testing::internal::CaptureStderr();
    auto resolved = resolve_monitor_device(host, c.id, c.direction);
    // Not finding a device is an ordinary answer and logs nothing. The capture is read before the
    // `continue` below because GoogleTest allows only one stderr capture at a time.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    if (c.device_id.empty()) {
      EXPECT_EQ(resolved.error(), c.error);
      continue;
    }
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    EXPECT_EQ(resolved->device.id, c.device_id);
    EXPECT_EQ(resolved->device.direction, c.direction);
    // Holds for the empty id as well: the default's real id is reported, not the empty one that
    // was asked for.
    EXPECT_EQ(resolved->endpoint_id, c.device_id);
  }
}

TEST_F(AudioEndpointsTest, SharedFriendlyNameIsAmbiguousButDefaultStillResolves) {
  // A second input with the name "USB Mic" but an id of its own. Asking for either id is now
  // ambiguous, though the ids differ, while the default is still found.
  host.add_device(input("mic.usb2", "USB Mic"), kConfig);
  EXPECT_EQ(resolve_monitor_device(host, "mic.usb", DeviceDirection::input).error(), "mic_monitor_device_ambiguous");
  EXPECT_EQ(resolve_monitor_device(host, "mic.usb2", DeviceDirection::input).error(), "mic_monitor_device_ambiguous");
  EXPECT_EQ(resolve_monitor_device(host, "", DeviceDirection::input)->device.id, "mic.usb");
}

TEST_F(AudioEndpointsTest, WithoutDefaultDeviceTheDefaultIsUnavailable) {
  host.set_default(DeviceDirection::output, "");
  EXPECT_EQ(resolve_monitor_device(host, "", DeviceDirection::output).error(), "mic_monitor_output_unavailable");
  EXPECT_EQ(default_endpoint_id(host, DeviceDirection::output).error(), "mic_monitor_output_unavailable");
}

TEST_F(AudioEndpointsTest, DefaultChangingBetweenTheTwoLooksIsUnavailable) {
  // The default moves from the speakers to the headphones while it is being resolved. The two
  // looks then disagree, and the answer is an error rather than either device.
  at_call(Call::default_device, 1, [this] { host.set_default(DeviceDirection::output, "out.phones"); });
  EXPECT_EQ(resolve_monitor_device(host, "", DeviceDirection::output).error(), "mic_monitor_output_unavailable");
}

TEST_F(AudioEndpointsTest, DeviceGoneBetweenListingAndMatchingIsUnavailable) {
  // Resolving an id asks for the devices twice. The headphones are there for the first listing and
  // are removed at the second, so the match finds nothing.
  at_call(Call::devices, 2, [this] { host.remove_device("out.phones"); });
  EXPECT_EQ(resolve_monitor_device(host, "out.phones", DeviceDirection::output).error(),
            "mic_monitor_output_unavailable");
}

TEST_F(AudioEndpointsTest, InactiveEndpointIsUnavailable) {
  // The failure is used up by the resolve below: the same question about "mic.headset" right after
  // it is answered with true.
  host.fail(Call::is_active, kServerGone);
  EXPECT_EQ(resolve_monitor_device(host, "mic.headset", DeviceDirection::input).error(),
            "mic_monitor_input_unavailable");
  EXPECT_TRUE(endpoint_is_active(host, "mic.headset"));
  EXPECT_FALSE(endpoint_is_active(host, "mic.none"));
}

TEST_F(AudioEndpointsTest, DeviceListFailureWhileMatchingIsLoggedWithTheUnavailableCode) {
  // The first listing succeeds and the second fails. Unlike a device that is merely gone, a host
  // error is logged, here under the output's unavailable code and not under the listing's
  // "mic_monitor_devices_failed".
  at_call(Call::devices, 2, [this] { host.fail(Call::devices, kServerGone); });
  ::testing::internal::CaptureStderr();
  auto resolved = resolve_monitor_device(host, "out.phones", DeviceDirection::output);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[mic-monitor] mic_monitor_output_unavailable: Connection refused\n");
  EXPECT_EQ(resolved.error(), "mic_monitor_output_unavailable");
}

TEST_F(AudioEndpointsTest, DefaultIdFailureIsUnavailableWithoutLogLine) {
  // This too is a host error, but here the code alone is answered and stderr stays empty.
  host.fail(Call::default_device_id, kServerGone);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(resolve_monitor_device(host, "", DeviceDirection::input).error(), "mic_monitor_input_unavailable");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A direction is either the bare string or an object with that one member set to null. Case
// matters, and an object with both members is refused because it names no single direction.
TEST(DeviceDirectionJson, ReadsTheTwoVariantsOnly) {
  const std::pair<const char*, std::optional<DeviceDirection>> cases[] = {
      {R"("input")", DeviceDirection::input},   {R"("output")", DeviceDirection::output},
      {R"({"input":null})", DeviceDirection::input}, {R"({"output":null})", DeviceDirection::output},
      {R"("Input")", std::nullopt},             {R"("")", std::nullopt},
      {R"(1)", std::nullopt},                   {R"(null)", std::nullopt},
      {R"({})", std::nullopt},                  {R"({"input":null,"output":null})", std::nullopt},
      {R"(["input"])", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto direction = device_direction_from_json(Json::parse(text));
    if (expected) {
      EXPECT_EQ(direction, *expected);
    } else {
      EXPECT_FALSE(direction.has_value());
    }
  }
}

}  // namespace
}  // namespace tonwick
