#pragma once
#include "common/Error.h"

namespace hm {

// A refusal or failure of the marketplace whose message is the text shown to the user as it stands. It
// never carries the token or, beyond the fixed prefix of "HTTP <code>: ", the answer of the marketplace.
class WbError : public HmError {
public:
    using HmError::HmError;
    const char* Kind() const noexcept override { return "WbError"; }
};

}  // namespace hm
