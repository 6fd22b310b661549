#pragma once

// The display's own mark on each key press: whether the X server made it as
// the auto-repeat of a held key. XInput 2 marks those (XIKeyRepeat), also the
// repeats of keys sent through XTEST, but GDK does not keep the mark when it
// turns the press into a GdkEventKey. So this reads each XI_KeyPress of the
// default display as it comes in, before GDK turns it into the event that a
// window sees later, and keeps the marks of the newest ones, looked up by the
// press's hardware key code and time stamp. On any other display, and for a
// press it did not see, the answer is RepeatMark::unmarked. Main thread only.

#include "platform/shell/stray_key_gate.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tonwick {

class X11KeyRepeatMarks {
 public:
  // Listens from now on; after gtk_init.
  X11KeyRepeatMarks();
  ~X11KeyRepeatMarks();
  X11KeyRepeatMarks(const X11KeyRepeatMarks&) = delete;
  X11KeyRepeatMarks& operator=(const X11KeyRepeatMarks&) = delete;

  RepeatMark mark(std::uint32_t key, std::uint32_t time) const;

 private:
  struct Press {
    std::uint32_t key = 0;
    std::uint32_t time = 0;
    RepeatMark mark = RepeatMark::unmarked;
  };
  static int on_event(void* xevent, void* event, void* self);
  void note(const Press& press);

  int xinput_opcode_ = -1;  // the XInput extension's major opcode; -1: not listening
  // The newest presses seen, kept until newer ones take their place; the
  // windows look each up as soon as GDK has turned it into an event.
  std::array<Press, 64> newest_{};
  std::size_t next_ = 0;
};

}  // namespace tonwick
