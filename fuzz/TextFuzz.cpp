// The text helpers every reader leans on. Decoding any bytes as UTF-8 text gives valid UTF-8 and leaves valid
// text as it is; trimming gives an inner piece without white space at its edges; a prefix counted in UTF-16
// units never splits a character and never grows past its count.
#include "FuzzSupport.h"

using namespace hm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Setup();
    const std::string_view bytes = fuzz::AsText(data, size);

    std::string text;
    fuzz::Guarded<>([&] { text = ToValidUtf8(bytes); });
    fuzz::Check(fuzz::IsValidUtf8(text), "ToValidUtf8 gave invalid UTF-8", text);
    if (fuzz::IsValidUtf8(bytes)) fuzz::Check(text == bytes, "ToValidUtf8 changed valid text", text);
    fuzz::Check(ToValidUtf8(text) == text, "ToValidUtf8 is not stable on its own output", text);

    const std::string_view trimmed = TrimView(text);
    fuzz::Check(trimmed.data() >= text.data() && trimmed.data() + trimmed.size() <= text.data() + text.size(),
                "TrimView left the text");
    fuzz::Check(fuzz::IsValidUtf8(trimmed), "TrimView split a character");
    fuzz::Check(!HasEdgeSpace(trimmed), "TrimView left white space at an edge", std::string(trimmed));
    fuzz::Check(TrimView(trimmed) == trimmed, "TrimView is not stable");

    const std::size_t units = Utf16Length(text);
    for (std::size_t n :
         {std::size_t{0}, std::size_t{1}, units / 2, units > 0 ? units - 1 : 0, units, units + 1}) {
        const std::string_view prefix = Utf16Prefix(text, n);
        fuzz::Check(text.compare(0, prefix.size(), prefix) == 0, "Utf16Prefix is no prefix");
        fuzz::Check(fuzz::IsValidUtf8(prefix), "Utf16Prefix split a character");
        fuzz::Check(Utf16Length(prefix) <= n, "Utf16Prefix is longer than asked");
        fuzz::Check(Utf16Length(prefix) + 1 >= std::min(n, units), "Utf16Prefix is shorter than it can be");
    }
    fuzz::Check(EqualsIgnoreCase(text, ToUpperInvariant(text)),
                "a text differs from its upper case ignoring case");
    return 0;
}
