#pragma once
// The text form of a protected token, shared by every system's implementation: a mark naming the
// protection, then the protected bytes in standard base64.
#include <optional>
#include <string>
#include <string_view>

namespace hm::TokenForm {

// AES-256-GCM under the per-user key file: base64(nonce | ciphertext | tag).
inline constexpr std::string_view kAesMark = "hmp1:";
// The Windows data-protection service, current user's scope: base64(blob).
inline constexpr std::string_view kDpapiMark = "hmd1:";

std::string Base64Encode(std::string_view bytes);
// Nothing for text that is not canonical padded base64.
std::optional<std::string> Base64Decode(std::string_view text);

// The url-safe alphabet without padding, as the parts of a web token are written.
std::string Base64UrlEncode(std::string_view bytes);
// Nothing for text that is not such a part; the standard alphabet's "+" and "/" are read as well.
std::optional<std::string> Base64UrlDecode(std::string_view text);

}  // namespace hm::TokenForm
