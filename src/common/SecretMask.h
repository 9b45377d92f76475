#pragma once
// Keeps secrets out of every text the program shows, logs, traces or queues for telemetry: the status
// bar, the dialogs' hints, the operation log, the debug trace, the console of the checks and the
// telemetry entries all pass their texts through Mask. A marketplace answer that echoes the request (a
// refusal repeating the token or the Authorization header) is the usual way a token would get there.
#include <cstddef>
#include <string>
#include <string_view>

namespace hm::SecretMask {

// What stands in a secret's place.
inline constexpr std::string_view kMask = "<token>";
// The shortest run of a remembered token's characters that is masked.
inline constexpr std::size_t kMinRun = 16;

// Remembers a cabinet's token (as stored and as sent), so that no run of kMinRun or more of its
// characters shows in a masked text. Only a token-shaped value is remembered: at least kMinRun
// characters of base64 (either alphabet), dots and "=", no blanks; anything else pasted into the token
// box is no token, and remembering it would hide the seller's own words. Tokens are remembered for the
// life of the process. From any thread.
void Remember(std::string_view token);

// The text with every sure secret in it replaced by kMask:
//  - every run of kMinRun or more characters of a remembered token;
//  - every web token: a run of base64url characters and dots that begins with "eyJ" and whose first
//    part decodes to a JSON object, or — cut short before its first dot — to the beginning of one as
//    far as its first key; the trailing dots of a sentence are left out.
// Both are also found behind the JSON escapes of a string (\u0065, \/, \" …), as a server that echoes
// the request inside JSON may write them. Everything else is kept byte for byte: vendor codes and
// titles with dots ("Smartphone.Accessories.Chargers-USB-C") are the seller's words, not secrets.
std::string Mask(std::string_view text);

// The telemetry's own rule: every run of three dot-separated segments of token characters (letters
// and decimal digits in the Unicode sense, "-" and "_"), each segment at least 8 long and at least 30
// in all, replaced by kMask. Lengths count UTF-16 units.
std::string MaskThreePartTokens(std::string_view text);

// Tests: forget every remembered token.
void ForgetAllForTests() noexcept;

}  // namespace hm::SecretMask
