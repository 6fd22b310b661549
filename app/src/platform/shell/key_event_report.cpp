/*
 * Builds a script by plain concatenation: `handler`, `type` and `condition` go in unescaped, so
 * each must already be valid script text for its place.
 */
#include "platform/shell/key_event_report.h"

namespace tonwick {

std::string key_event_report_script(std::string_view handler, std::string_view type, std::string_view condition) {
  std::string script = "(() => {\n  const report = window.webkit.messageHandlers.";
  script.append(handler).append(";\n  addEventListener('").append(type).append("', (event) => (");
  script.append(condition).append(") && report.postMessage(''), { capture: true });\n})();");
  return script;
}

}  // namespace tonwick
