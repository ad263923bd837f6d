#include "host/RootScripts.h"

namespace host {

std::string wrappedScript(std::string_view script) {
  const size_t at = ROOT_WRAPPER.find("%s");
  std::string text(ROOT_WRAPPER.substr(0, at));
  text += script;
  text += ROOT_WRAPPER.substr(at + 2);
  return text;
}

}  // namespace host
