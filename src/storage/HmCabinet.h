#pragma once
#include <string>

namespace hm {

// One seller cabinet: a named marketplace account with its API token.
struct HmCabinet {
    std::string Name;
    std::string Token;  // plain text in memory; only its protected form ever reaches the disk
    std::string Inn;    // the seller's tax number, may be empty
    std::string Id;     // HmStore::IdFor(Token); names the cabinet's data folder

    // The token as the cabinets file held it when this account could not unprotect it (a file copied
    // from another account or machine, a lost key). Token is then empty. Saving writes this text back
    // unchanged, so the token is neither lost nor ever written in the clear; a new Token replaces it.
    std::string LockedToken;

    bool TokenLocked() const noexcept { return Token.empty() && !LockedToken.empty(); }
    // The label of the cabinet box: the name, or the id when the name is empty.
    const std::string& ToString() const noexcept { return Name.empty() ? Id : Name; }
};

}  // namespace hm
