// The checks of the matching rules: "--selftest" on a real order-mark database and "--excise" on a
// saved answer of the marketplace's excise report.
#include <charconv>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/Error.h"
#include "common/FileIo.h"
#include "common/Json.h"
#include "common/JsonRead.h"
#include "common/Text.h"
#include "marketplace/WbApi.h"
#include "matching/GtinFinder.h"
#include "selftest/Console.h"
#include "selftest/SelfTest.h"
#include "storage/KizDb.h"

namespace hm::SelfTest {

namespace {

// Only the first 40 merged rows are printed; every check below still covers all rows.
constexpr std::size_t kListedRows = 40;

bool FileExists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// KizCount > 2 means at least three unique codes, the threshold the printed text names.
std::size_t Confirmed(const std::vector<PairStat>& pairs) {
    std::size_t n = 0;
    for (const PairStat& p : pairs)
        if (p.KizCount > 2) ++n;
    return n;
}

// Column widths match the header printed in Run. The status depends only on whether the row has
// any option.
std::string TableLine(const FoundRow& r) {
    std::string line = PadRight(r.Barcode, 13) + " " + PadRight(r.GtinText(), 27) + " " +
                       PadLeft(std::to_string(r.Confirmations), 6) + "  " + PadRight(r.Sources, 13) + " " +
                       (r.Options.empty() ? "мало данных" : "валидно");
    if (!r.Dropped.empty()) line += " | не прошли: " + Join(r.Dropped, ",");
    return line;
}

// The first option is labelled as the default, every later one as "далее".
std::string ChoiceLine(const FoundRow& r) {
    std::vector<std::string> options;
    for (const GtinStat& o : r.Options)
        options.push_back(std::string(options.empty() ? "по умолчанию" : "далее") + " " + o.Gtin + " (" +
                          std::to_string(o.Confirm) + ", " + o.Sources + ")");
    return "  " + r.Barcode + ": " + Join(options, " | ");
}

// True when no option has more confirmations than the one before it; ties pass. Zero or one option
// passes.
bool RanksDescending(const FoundRow& r) {
    for (std::size_t i = 1; i < r.Options.size(); ++i)
        if (r.Options[i].Confirm > r.Options[i - 1].Confirm) return false;
    return true;
}

// A member of a value that must be an object; a saved answer of any other shape is not a report.
const Json* Member(const Json& object, std::string_view key, std::string_view what) {
    // Throws on a non-object. A missing key gives null, which callers read as an absent field.
    if (!object.IsObject()) throw JsonError("excise report: " + std::string(what) + " is not an object");
    return object.Find(key);
}

std::string TextField(const Json& line, std::string_view key) {
    const Json* v = Member(line, key, "a report line");
    return v ? std::string(JsonRead::TextOrNull(*v)) : std::string();
}

// A missing "response" or a "data" that is not an array gives an empty list, not an error. Lines
// of another shape throw.
std::vector<ExciseRow> ReadReport(const std::filesystem::path& path) {
    const std::string text = FileIo::ReadWholeFile(path);
    const Json root = ParseJson(FileIo::SkipUtf8Bom(text));
    const Json* response = Member(root, "response", "the root");
    if (!response) return {};
    const Json* data = Member(*response, "data", "\"response\"");
    if (!data || !data->IsArray()) return {};
    std::vector<ExciseRow> rows;
    rows.reserve(data->AsArray().size());
    for (const Json& line : data->AsArray()) {
        ExciseRow r;
        // The barcode is trimmed and excise_short is not. nm_id is set only when it is a number
        // and otherwise keeps ExciseRow's default.
        r.Barcode = Trim(TextField(line, "barcode"));
        r.ExciseShort = TextField(line, "excise_short");
        const Json* nmId = Member(line, "nm_id", "a report line");
        if (nmId && nmId->IsNumber()) r.NmId = JsonRead::WholeNumber(*nmId, "nm_id");
        rows.push_back(std::move(r));
    }
    return rows;
}

// Two decimals with a point, a midpoint rounded away from zero as the report has always printed it
// (3.125 gives 3.13): the exact decimal expansion is cut by hand, since to_chars rounds a tie to even.
std::string TwoDecimals(double v) {
    // A double's exact decimal expansion has at most 1074 fractional digits, so 1100 digits carry
    // no rounding yet. The rounding below is the only one applied.
    char buf[1200];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1100);
    if (ec != std::errc()) return std::string();
    std::string digits(buf, end);
    const std::size_t point = digits.find('.');
    // The digit after the second decimal decides, and ties go up. For a negative value the
    // magnitude grows, which is away from zero.
    const bool up = digits[point + 3] >= '5';
    digits.resize(point + 3);
    // The carry walks left, skipping the point and the sign. Each 9 becomes 0; past the leftmost
    // digit a '1' is inserted. 9.996 truncates to 9.99 and carries to 10.00; -9.996 gives -10.00.
    if (up) {
        std::size_t i = digits.size();
        while (i-- > 0) {
            if (digits[i] == '.' || digits[i] == '-') continue;
            if (digits[i] != '9') {
                ++digits[i];
                break;
            }
            digits[i] = '0';
            if (i == 0 || digits[i - 1] == '-') {
                digits.insert(i, 1, '1');
                break;
            }
        }
    }
    return digits;
}

}  // namespace

void Print(const std::string& name, const std::vector<PairStat>& pairs) {
    Console::Line(name + ": пар баркод→GTIN " + std::to_string(pairs.size()) + ", из них с ≥" +
                  std::to_string(3) + " уникальных КИЗ: " + std::to_string(Confirmed(pairs)));
}

// Returns 2 when the file is missing, 1 when any read, rule or order check fails, and 0 otherwise.
int Run(const std::string& dbText) {
    Console::Line("База: " + dbText);
    const std::filesystem::path dbPath = FileIo::PathFromUtf8(dbText);
    if (!FileExists(dbPath)) {
        Console::Line("ФАЙЛ НЕ НАЙДЕН");
        return 2;
    }
    const LineSink sink = Console::Sink();
    const KizDb::TableRead feedRead = KizDb::Read(dbPath, "feed", sink);
    const KizDb::TableRead archiveRead = KizDb::Read(dbPath, "archive", sink);
    const std::vector<PairStat>& feed = feedRead.pairs;
    const std::vector<PairStat>& archive = archiveRead.pairs;
    std::vector<std::string_view> unread;
    // A table that failed to read is still listed with whatever pairs it gave. The failure is
    // reported after the listing.
    if (feedRead.Failed()) unread.push_back("feed");
    if (archiveRead.Failed()) unread.push_back("archive");
    Print("ЛЕНТА", feed);
    Print("АРХИВ", archive);

    // No excise evidence here, only the two mark tables of the database.
    const std::vector<FoundRow> rows = GtinFinder::Merge({}, feed, archive, sink);
    std::size_t valid = 0;
    for (const FoundRow& r : rows)
        if (!r.Options.empty()) ++valid;
    Console::Line();
    Console::Line("СЛИЯНИЕ: строк " + std::to_string(rows.size()) + ", валидных " + std::to_string(valid));

    Console::Line();
    Console::Line("БАРКОД        GTIN                        ПОДТВ.  ИСТОЧНИК      СТАТУС");
    for (std::size_t i = 0; i < rows.size() && i < kListedRows; ++i)
        Console::Line(TableLine(rows[i]));

    std::size_t ruleOffenders = 0, brokenGtins = 0;
    std::vector<const FoundRow*> choices;
    for (const FoundRow& r : rows) {
        if (r.Options.empty()) continue;
        // Every row with an option must have at least three confirmations.
        if (r.Confirmations < 3) ++ruleOffenders;
        for (const GtinStat& o : r.Options) {
            // A row counts once, however many of its options have a bad check digit.
            if (!WbApi::GtinCheckDigitOk(o.Gtin)) {
                ++brokenGtins;
                break;
            }
        }
        if (r.Options.size() > 1) choices.push_back(&r);
    }
    Console::Line();
    // The rules below hold for what was read; a table that was not read is evidence nobody checked.
    if (!unread.empty())
        Console::Line("ПРОВЕРКА ЧТЕНИЯ: ОШИБКА, не прочитано таблиц " + std::to_string(unread.size()) + " (" +
                      Join(unread, ", ") + ")");
    Console::Line(ruleOffenders == 0
                      ? "ПРОВЕРКА ПРАВИЛА: ок (все валидные имеют источник с ≥3 уникальных КИЗ)"
                      : "ПРОВЕРКА ПРАВИЛА: ОШИБКА, нарушителей " + std::to_string(ruleOffenders));
    Console::Line(brokenGtins == 0 ? "ПРОВЕРКА GTIN: ок (контрольные цифры верные)"
                                   : "ПРОВЕРКА GTIN: битых " + std::to_string(brokenGtins));

    Console::Line();
    Console::Line("ВЫБОР GTIN: баркодов с несколькими кодами " + std::to_string(choices.size()));
    std::size_t orderOffenders = 0;
    for (const FoundRow* r : choices) {
        Console::Line(ChoiceLine(*r));
        if (!RanksDescending(*r)) ++orderOffenders;
    }
    Console::Line(orderOffenders == 0
                      ? "ПРОВЕРКА ПОРЯДКА: ок (первый вариант — самый подтверждённый)"
                      : "ПРОВЕРКА ПОРЯДКА: ОШИБКА, нарушителей " + std::to_string(orderOffenders));
    // The GTIN check-digit count is printed but does not enter the exit status.
    return !unread.empty() || ruleOffenders > 0 || orderOffenders > 0 ? 1 : 0;
}

int RunExcise(const std::string& pathText) {
    const std::filesystem::path path = FileIo::PathFromUtf8(pathText);
    if (!FileExists(path)) {
        Console::Line("ФАЙЛ НЕ НАЙДЕН");
        return 2;
    }
    const std::vector<ExciseRow> rows = ReadReport(path);
    const std::vector<PairStat> pairs = GtinFinder::FromExcise(rows);
    // The share of report lines that gave a pair; an empty report counts as 100. For example, 50
    // lines and 40 pairs give 80.00.
    const double coverage =
        rows.empty() ? 100.0 : static_cast<double>(pairs.size()) * 100.0 / static_cast<double>(rows.size());
    Console::Line("ПОСТАВКИ: строк отчёта " + std::to_string(rows.size()) + ", пар баркод→GTIN " +
                  std::to_string(pairs.size()) + " " + "(покрытие " + TwoDecimals(coverage) + "%), с ≥" +
                  "3" + " уникальных КИЗ: " + std::to_string(Confirmed(pairs)));
    return 0;
}

}  // namespace hm::SelfTest
