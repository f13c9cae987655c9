// "Failed, and why": how the platform layers report a step that can fail as part of their work
// (a registry key, a desktop file). Errors nobody expects to handle step by step still raise.
#pragma once

#include <string>
#include <utility>

namespace vantorel {

struct Outcome {
  bool ok = true;
  std::string error;  // what failed and why, when !ok

  static Outcome Success() { return {}; }
  static Outcome Failure(std::string why) { return {false, std::move(why)}; }
};

}  // namespace vantorel
