#pragma once
// The dialog in which the user adds a cabinet or edits the current one: a name and the marketplace
// token. "Сохранить" checks the input, refuses a token another cabinet already has, confirms a new or
// changed token with the marketplace and hands back a complete cabinet in Result; it stores nothing.
#include <QDialog>

#include <optional>
#include <string>

#include "storage/HmCabinet.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace hm {

namespace ui {
class Announcement;
}

class CabinetDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 560;
    static constexpr int kMinHeight = 240;
    // The least of the token picture a small screen still shows; the rest scrolls.
    static constexpr int kPictureMinHeight = 120;

    // The longest name the dialog gives a cabinet, typed or taken from the marketplace.
    static constexpr int kNameMax = 200;
    static constexpr const char* kNameHoldsToken =
        "В названии кабинета — токен WB или его часть. Токен вставляется только в поле «Токен WB»: "
        "назовите кабинет иначе, например по магазину.";

    // Hint colours: advice, a check under way, an error.
    static constexpr const char* kAdviceColor = "#1A5FB4";
    static constexpr const char* kBusyColor = "#696969";
    static constexpr const char* kErrorColor = "#B22222";

    // edited: the cabinet to edit, or none to add one.
    CabinetDialog(QWidget* owner, std::optional<HmCabinet> edited);

    // The cabinet as the user confirmed it; set only when the dialog closes with yes (accepted).
    const std::optional<HmCabinet>& Result() const noexcept { return result_; }

    // Shows the text in the hint line as an error, and says it to a screen reader.
    void Fail(const QString& text);
    void done(int answer) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BtnSave_Click();
    void SetHint(const QString& text, const char* color);
    void SetButtonsEnabled(bool enabled);
    void Finish(std::string name, std::string token, std::string inn, std::string id);

    std::optional<HmCabinet> edited_;
    std::optional<HmCabinet> result_;
    QLineEdit* nameBox_ = nullptr;
    QLineEdit* tokenBox_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
    QPushButton* btnSave_ = nullptr;
    ui::Announcement* announcement_ = nullptr;
    bool failed_ = false;  // the hint shows an error
    bool closed_ = false;  // a check that ends after the dialog closed changes nothing
};

}  // namespace hm
