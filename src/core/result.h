#pragma once

#include <corvane/result.h>

namespace vantrel {

using corvane::Error;
using corvane::fail;
using corvane::ok;
using corvane::Result;
using corvane::Status;

}  // namespace vantrel
