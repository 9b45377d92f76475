// "--findcache" and "--linktest": the result rows' tick and colour rules, the find cache's round trip,
// and the shared-GTIN marks and highlight links, all on rows built here.
#include <memory>
#include <string>
#include <vector>

#include "common/Text.h"
#include "matching/Codeweave.h"
#include "matching/GtinRow.h"
#include "matching/HmFindCache.h"
#include "selftest/Console.h"
#include "selftest/SelfTest.h"
#include "selftest/TempFolder.h"
#include "storage/HmCabinet.h"
#include "storage/HmStore.h"

namespace hm::SelfTest {

namespace {

// The link checks rely only on these GTINs being distinct from one another.
const std::string kG1 = "04607123450017";
const std::string kG2 = "04607123450024";
const std::string kG3 = "04607123450031";
const std::string kG4 = "04607123450048";
const std::string kNowhere = "04607123450093";  // a GTIN that no row carries

using Console::Verdicts;

// A row of the link check. Rows with a GTIN start ticked, as a fresh find leaves them, so the checks
// below see the marking take ticks away.
GtinRowPtr LinkRow(const std::string& barcode, const std::string& card, const std::string& gtin) {
    auto row = std::make_shared<GtinRow>();
    row->Barcode = barcode;
    row->NmId = card;
    row->Name = "карточка " + card;
    row->Size = "36";
    row->Valid = true;
    row->Confirmations = 5;
    row->GtinInCard = false;
    // An empty GTIN leaves the row with no options. That is the case used for the row that has
    // nothing to highlight.
    if (!gtin.empty()) {
        row->Options.push_back(MakeOption(gtin, 5, "лента"));
        row->SetSelectedOption(row->Options.front());
    }
    // On a row without options this tick does not take; the find-cache check shows that on a bare
    // row.
    row->SetCheck(true);
    return row;
}

}  // namespace

// Saves one row to the find cache and loads it back, then checks the tick and colour rules of rows
// built by hand. Returns 1 if any verdict fails.
int RunFindCacheTest() {
    const TempFolder temp("hm_findcache_");
    // Points HmStore's folder at the temporary one before anything is saved. Nothing here sets it
    // back.
    HmStore::DirOverride = temp.Path();

    HmCabinet cabinet;
    cabinet.Name = "Тестовый кабинет";
    cabinet.Token = "x";
    cabinet.Inn = "7700000000";
    // The id comes from the token, the same way as for a real cabinet.
    cabinet.Id = HmStore::IdFor(cabinet.Token);

    auto r = std::make_shared<GtinRow>();
    r->Barcode = "2000000001012";
    r->Name = "Тестовая карточка";
    r->Size = "42";
    r->NmId = "123456";
    r->Confirmations = 5;
    r->Valid = true;
    r->Details = "лента: 5 КИЗ";
    r->Options = {MakeOption(kG1, 5, "лента"), MakeOption(kG2, 2, "архив")};
    // The second option (kG2, 2 confirmations) is selected, not the default first one. A load that
    // only fell back to the first option would fail the choice check.
    r->SetSelectedOption(r->Options[1]);
    r->CheckedByUser = true;
    r->SetCheck(true);

    HmFindCache::Save(cabinet, GtinRowList{r});
    const HmFindCache::Loaded loaded = HmFindCache::Load(cabinet);
    Console::Line("прочитано строк: " + std::to_string(loaded.Rows.size()) + " (ждём 1), кэш от " +
                  loaded.SavedAt);

    Verdicts v;
    // Null when nothing loaded, so each check below fails instead of dereferencing an empty list.
    const GtinRow* first = loaded.Rows.empty() ? nullptr : loaded.Rows.front().get();
    v.Line("ПРОВЕРКА СТРОК: ", loaded.Rows.size() == 1);
    const bool choiceOk = first && first->SelectedOption() && first->SelectedOption()->Gtin == kG2;
    Console::Line(choiceOk ? "ПРОВЕРКА ВЫБОРА: ок (восстановлен выбранный GTIN, не первый)"
                           : "ПРОВЕРКА ВЫБОРА: ОШИБКА (выбор не восстановился)");
    v.Count(choiceOk);
    const bool tickOk = first && first->Check();
    Console::Line(tickOk ? "ПРОВЕРКА ОТМЕТКИ: ок (галочка сохранилась)" : "ПРОВЕРКА ОТМЕТКИ: ОШИБКА");
    v.Count(tickOk);
    const bool optionsOk = first && first->Options.size() == 2;
    Console::Line(optionsOk ? "ПРОВЕРКА ВАРИАНТОВ: ок (оба GTIN на месте)" : "ПРОВЕРКА ВАРИАНТОВ: ОШИБКА");
    v.Count(optionsOk);

    // A row with no options: SetCheck(true) must leave it unticked, and CanCheck must say no.
    GtinRow bare;
    bare.Valid = true;
    bare.SetCheck(true);
    v.Line("БЕЗ GTIN отметить нельзя: ", !bare.Check() && !bare.CanCheck());

    // Its GTIN is already in the card. Even with 9 confirmations the tick is refused and the row
    // is grey.
    GtinRow inCard;
    inCard.Valid = true;
    inCard.GtinInCard = true;
    inCard.Options = {MakeOption(kG1, 9, "лента")};
    inCard.SetCheck(true);
    const bool inCardTickOk = !inCard.Check() && !inCard.CanCheck();
    const bool greyOk = inCard.RowBrush() == RowColor::Grey;
    Console::Line(std::string("GTIN УЖЕ В КАРТОЧКЕ: отметить нельзя ") + Console::Verdict(inCardTickOk) +
                  ", подсветка серая " + Console::Verdict(greyOk));
    v.Count(inCardTickOk);
    v.Count(greyOk);

    // Copies the two options of the cached row, so a row with a choice to make must paint red.
    GtinRow several;
    several.Valid = true;
    several.Options = r->Options;
    v.Line("НЕСКОЛЬКО GTIN: требует подтверждения и красный — ",
           several.Options.size() >= 2 && several.RowBrush() == RowColor::Red);

    return v.Failed() == 0 ? 0 : 1;
}

// Runs MarkShared and SelectLink over small row sets and counts failed verdicts. Returns 1 if any
// failed.
int RunLinkTest() {
    Verdicts v;
    // a and b carry kG1 on different cards (100, 200), so they form one link. c's kG2 is its own.
    const GtinRowPtr a = LinkRow("2000000001012", "100", kG1);
    const GtinRowPtr b = LinkRow("2000000001029", "200", kG1);
    const GtinRowPtr c = LinkRow("2000000001036", "300", kG2);
    const GtinRowList abc{a, b, c};

    int n = Codeweave::MarkShared(abc);
    v.Line("КОД НА ДВУХ КАРТОЧКАХ: помечено " + std::to_string(n) + " (ждём 2) — ",
           n == 2 && !a->SharedGtins().empty() && !b->SharedGtins().empty() && c->SharedGtins().empty());
    // Marking a row as shared takes away the tick that LinkRow set.
    v.Line("ГАЛОЧКА СНЯТА САМА: ", !a->Check());

    // A tick the user confirmed must survive another MarkShared pass.
    a->CheckedByUser = true;
    a->SetCheck(true);
    v.Line("ОСОЗНАННО ОТМЕТИТЬ МОЖНО (через модалку): ", a->Check());
    Codeweave::MarkShared(abc);
    v.Line("ОТМЕТКА ЧЕЛОВЕКА ПЕРЕЖИВАЕТ ПЕРЕСЧЁТ: ", a->Check() && a->CheckedByUser);
    // Reset, so the colour and link checks below see a as the marking left it.
    a->SetCheck(false);
    a->CheckedByUser = false;

    v.Line("ПОДСВЕТКА ЖЁЛТАЯ: ", a->RowBrush() == RowColor::Yellow);
    v.Line("ВИДЕН ЧУЖОЙ ШК: a→[" + Join(a->SharedWith(), ",") + "] b→[" + Join(b->SharedWith(), ",") + "] — ",
           a->SharedWith() == std::vector<std::string>{b->Barcode} && !b->SharedWith().empty() &&
               b->SharedWith().front() == a->Barcode);
    v.Line("ВИДНА ЧУЖАЯ КАРТОЧКА: a→[" + Join(a->SharedWithCards(), ",") + "] (ждём 200) — ",
           a->SharedWithCards() == std::vector<std::string>{"200"});

    // Two more passes must leave the tip unchanged. The text "ещё на одном ШК" must appear once,
    // not be appended again each time.
    const std::string tipBefore = a->Tip();
    Codeweave::MarkShared(abc);
    Codeweave::MarkShared(abc);
    const std::string tipAfter = a->Tip();
    v.Line("ПОДСКАЗКА НЕ ЗАДВАИВАЕТСЯ: ",
           tipBefore == tipAfter && tipAfter.find("ещё на одном ШК") != std::string::npos);

    // Same card 400, two sizes: still marked and unticked, but there is no other card to name.
    const GtinRowPtr d = LinkRow("2000000001043", "400", kG3);
    const GtinRowPtr e = LinkRow("2000000001050", "400", kG3);
    n = Codeweave::MarkShared(GtinRowList{d, e});
    v.Line("ОДИН КОД НА ДВУХ РАЗМЕРАХ ОДНОЙ КАРТОЧКИ: помечено " + std::to_string(n) +
               " (ждём 2, галочки сняты) — ",
           n == 2 && !d->SharedGtins().empty() && !e->SharedGtins().empty() && !d->Check() && !e->Check() &&
               d->RowBrush() == RowColor::Yellow && d->SharedWith().size() == 1 &&
               d->SharedWithCards().empty());
    d->CheckedByUser = true;
    d->SetCheck(true);
    v.Line("РАЗМЕРЫ ОДНОЙ КАРТОЧКИ — ОСОЗНАННО ОТМЕТИТЬ МОЖНО: ", d->Check());
    d->SetCheck(false);
    d->CheckedByUser = false;

    // f has no barcode, so neither f nor g is marked, although they share kG1.
    const GtinRowPtr f = LinkRow("", "500", kG1);
    const GtinRowPtr g = LinkRow("2000000001067", "500", kG1);
    n = Codeweave::MarkShared(GtinRowList{f, g});
    v.Line("БЕЗ ШК НЕ ОБВИНЯЕМ: помечено " + std::to_string(n) + " (ждём 0) — ", n == 0);

    Codeweave::MarkShared(abc);
    // Clicking a highlights its whole link (a and b), and the clicked row turns blue.
    n = Codeweave::SelectLink(abc, *a);
    v.Line("НАЖАТИЕ: подсвечено " + std::to_string(n) + " (ждём 2) — ",
           n == 2 && a->Selected() && b->Selected() && !c->Selected() && a->RowBrush() == RowColor::Blue);
    // Clicking any row of the highlighted link clears it.
    n = Codeweave::SelectLink(abc, *b);
    v.Line("ПОВТОРНОЕ НАЖАТИЕ СНИМАЕТ: подсвечено " + std::to_string(n) + " (ждём 0) — ",
           n == 0 && !a->Selected() && !b->Selected());
    // Highlight a's link first, so the click on c must switch the highlight rather than add to it.
    Codeweave::SelectLink(abc, *a);
    n = Codeweave::SelectLink(abc, *c);
    v.Line("ПЕРЕКЛЮЧЕНИЕ НА ДРУГУЮ СВЯЗКУ: подсвечено " + std::to_string(n) + " (ждём 1) — ",
           n == 1 && c->Selected() && !a->Selected() && !b->Selected());

    const GtinRowPtr h = LinkRow("2000000001074", "600", "");
    GtinRowList withH = abc;
    withH.push_back(h);
    // h has no GTIN: clicking it clears the previous highlight (c) and highlights nothing.
    n = Codeweave::SelectLink(withH, *h);
    v.Line("БЕЗ GTIN: подсветка снята — ", n == 0 && !c->Selected());

    // x selects kG4 but also lists kG1 as its second option. Clicking z (kG1) must still reach x
    // through that option and mark the link as hidden on x only.
    const GtinRowPtr x = LinkRow("2000000001081", "700", kG4);
    x->Options.push_back(MakeOption(kG1, 4, "архив"));
    const GtinRowPtr y = LinkRow("2000000001098", "800", kG1);
    const GtinRowPtr z = LinkRow("2000000001104", "900", kG1);
    const GtinRowList xyz{x, y, z};
    Codeweave::MarkShared(xyz);
    n = Codeweave::SelectLink(xyz, *z);
    v.Line("СПРЯТАННЫЙ КОД: подсвечено " + std::to_string(n) + " (ждём 3, включая красную) — ",
           n == 3 && x->Selected() && y->Selected() && z->Selected());
    v.Line(std::string("ЗНАК «КОД В СПИСКЕ»: красная=") + Console::Bool(x->LinkHidden()) +
               " простая=" + Console::Bool(y->LinkHidden()) + " — ",
           x->LinkHidden() && !y->LinkHidden() && !z->LinkHidden());
    v.Line("ПОИСК ПО ВСЕМ ВАРИАНТАМ: ",
           x->ContainsGtin(kG1) && x->ContainsGtin(kG4) && !x->ContainsGtin(kNowhere));

    // x is in the highlighted link, so clicking it clears the highlight and the hidden sign with
    // it.
    n = Codeweave::SelectLink(xyz, *x);
    v.Line("ПОВТОР ПО СИНЕЙ СНИМАЕТ: подсветлено " + std::to_string(n) + " (ждём 0) — ",
           n == 0 && !x->Selected() && !y->Selected() && !z->Selected() && !x->LinkHidden());

    Codeweave::SelectLink(xyz, *z);
    const bool before = x->LinkHidden();
    // Selecting kG1 on x makes the linked code visible, so the sign drops while x stays
    // highlighted.
    x->SetSelectedOption(x->Options[1]);
    const bool now = x->LinkHidden();
    v.Line(std::string("ЗНАК СНИМАЕТСЯ САМ при выборе кода: было=") + Console::Bool(before) +
               " стало=" + Console::Bool(now) + " — ",
           before && !now && x->KeyGtin() == kG1 && x->Selected());
    x->SetSelectedOption(x->Options[0]);
    v.Line("ЗНАК ВОЗВРАЩАЕТСЯ при возврате кода: ", x->LinkHidden());

    // Clears the highlight before the summary.
    Codeweave::ClearLink(xyz);
    Console::Line(v.Failed() == 0 ? std::string("СВЯЗКА: ВСЕ ПРОВЕРКИ ОК")
                                  : "СВЯЗКА: ОШИБОК " + std::to_string(v.Failed()));
    return v.Failed() == 0 ? 0 : 1;
}

}  // namespace hm::SelfTest
