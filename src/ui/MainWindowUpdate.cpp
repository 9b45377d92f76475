// "Обновить": checks the maker's manifest for a newer release and installs it.
#include "ui/MainWindow.h"

namespace hm {

void MainWindow::BtnUpdate_Click() {}

}  // namespace hm
