#pragma once
// The focus that a command's own button gives up while the command runs (a disabled button cannot keep
// it) waits on a stand-in and goes back to the button once it is enabled again; unless the user has
// taken it elsewhere meanwhile.
#include <QPointer>
#include <QWidget>

#include <vector>

namespace hm::ui {

class FocusReturn {
public:
    // Before the buttons are disabled: the one of them that has the focus hands it to the stand-in.
    void Leave(const std::vector<QWidget*>& buttons, QWidget* standIn);
    // After the buttons are enabled again.
    void Return();

private:
    QPointer<QWidget> button_;
    QPointer<QWidget> standIn_;
};

}  // namespace hm::ui
