// "Добавить" of the command row: writes the chosen GTINs into the cards.
#include "ui/MainWindow.h"

namespace hm {

void MainWindow::BtnAdd_Click() {}

}  // namespace hm
