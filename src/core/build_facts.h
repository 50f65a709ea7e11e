#pragma once

#include "build_record.h"

namespace vantrel {

// Generated at every build into the vantrel_build_facts library.
const BuildFacts& this_build();

}  // namespace vantrel
