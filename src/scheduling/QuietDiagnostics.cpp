//===- QuietDiagnostics.cpp - Trial runs that report nothing --------------===//

#include "scheduling/QuietDiagnostics.h"

#include <cassert>

using namespace morva::scheduling;

/// The innermost quiet scope of this thread, or null.
static thread_local const QuietDiagnostics *innermostScope = nullptr;

QuietDiagnostics::QuietDiagnostics() : enclosing(innermostScope) {
  innermostScope = this;
}

QuietDiagnostics::~QuietDiagnostics() {
  assert(innermostScope == this && "quiet scopes end in reverse order");
  innermostScope = enclosing;
}

bool QuietDiagnostics::isActive() { return innermostScope; }
