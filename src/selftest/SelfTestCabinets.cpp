// "--cabtest": the cabinets store in a throw-away data folder — the list survives a save and a load, a
// deleted cabinet takes its data folder with it, and a new id carries the data folder along.
#include <filesystem>
#include <string>
#include <vector>

#include "common/FileIo.h"
#include "selftest/Console.h"
#include "selftest/SelfTest.h"
#include "selftest/TempFolder.h"
#include "storage/HmCabinet.h"
#include "storage/HmStore.h"

namespace hm::SelfTest {

namespace {

// Placeholders, not real tokens: only their being different matters.
const std::string kTokenA = "cabtest-token-A";
const std::string kTokenB = "cabtest-token-B";
const std::string kTokenMoved = "cabtest-token-C";

HmCabinet Sample(std::string name, std::string inn, const std::string& token) {
    HmCabinet c;
    c.Name = std::move(name);
    c.Token = token;
    c.Inn = std::move(inn);
    c.Id = HmStore::IdFor(token);
    return c;
}

void PutFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    FileIo::WriteFileAtomic(path, content);
}

}  // namespace

int RunCabTest() {
    const TempFolder temp("hm_cabtest_");
    HmStore::DirOverride = temp.Path();

    const HmCabinet a = Sample("Первый", "111", kTokenA);
    const HmCabinet b = Sample("Второй", "222", kTokenB);
    HmStore::Save({a, b});
    Console::Line("создано кабинетов: " + std::to_string(HmStore::Load().size()));

    PutFile(HmStore::DbPathFor(a), "x");
    HmStore::Delete(a);

    const std::vector<HmCabinet> left = HmStore::Load();
    Console::Line("после удаления: " + std::to_string(left.size()) + " (ждём 1)");
    const bool oneLeft = left.size() == 1;
    Console::Line(oneLeft && left[0].Id == b.Id ? "ПРОВЕРКА УДАЛЕНИЯ: ок (кабинет ушёл из списка)"
                                                : "ПРОВЕРКА УДАЛЕНИЯ: ОШИБКА (список не тот)");

    const bool folderGone = !std::filesystem::exists(HmStore::DataDirFor(a));
    Console::Line(folderGone ? "ПРОВЕРКА ДАННЫХ: ок (папка данных удалена)"
                             : "ПРОВЕРКА ДАННЫХ: ОШИБКА (папка осталась)");

    const std::string newId = HmStore::IdFor(kTokenMoved);
    PutFile(HmStore::DbPathFor(b), "y");
    HmStore::MigrateData(b.Id, newId);
    const bool moved =
        std::filesystem::exists(HmStore::Dir() / "data" / FileIo::PathFromUtf8(newId) / "fbs_kiz.db");
    Console::Line(moved ? "ПРОВЕРКА ПЕРЕНОСА: ок (данные переехали на новый id)"
                        : "ПРОВЕРКА ПЕРЕНОСА: ОШИБКА (данные остались на старом id)");

    return oneLeft && folderGone && moved ? 0 : 1;
}

}  // namespace hm::SelfTest
