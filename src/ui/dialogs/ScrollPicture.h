#pragma once
// A packaged picture scaled uniformly to the width it is given, in a scroll viewer that scrolls it up and
// down by the keyboard: arrows, the page keys, Home and End. The viewer is what takes the focus, so it
// is what a screen reader reads as the picture, by the name given.
#include <QScrollArea>

namespace hm::ui {

class ScrollPicture : public QScrollArea {
    Q_OBJECT

public:
    ScrollPicture(const QString& resource, const QString& name, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace hm::ui
