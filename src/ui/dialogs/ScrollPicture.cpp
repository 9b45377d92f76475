/*
 * Shows a packaged picture inside a scroll area. The inner widget scales its pixmap to the width
 * the area gives it and asks for the matching height, so the picture fills the width and the area
 * scrolls through its height. The area takes the focus and adds Home and End to its key handling.
 */
#include "ui/dialogs/ScrollPicture.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>

namespace hm::ui {

namespace {

class Picture : public QWidget {
public:
    Picture(const QString& resource, QWidget* parent) : QWidget(parent), pixmap_(resource) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Returning true here makes the layout ask heightForWidth instead of using a fixed height.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // The height keeps the pixmap's proportions: a 1000×500 pixmap given 400 pixels of width
        // asks for 400 * 500 / 1000 = 200. A pixmap that failed to load asks for 0, and the check
        // also keeps the division away from a zero width.
        return pixmap_.isNull() ? 0 : width * pixmap_.height() / pixmap_.width();
    }
    QSize sizeHint() const override { return pixmap_.size(); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (pixmap_.isNull()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // When the widget's shape differs from the pixmap's, the picture is fitted whole and
        // centred in the spare room.
        const QSize scaled = pixmap_.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        p.drawPixmap(target, pixmap_);
    }

private:
    QPixmap pixmap_;
};

}  // namespace

ScrollPicture::ScrollPicture(const QString& resource, const QString& name, QWidget* parent)
    : QScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(name);
    setWidgetResizable(true);
    setWidget(new Picture(resource, this));
}

void ScrollPicture::keyPressEvent(QKeyEvent* event) {
    // The keypad flag is masked out so Home and End on the number pad work too. Any other modifier
    // leaves the key to the scroll area's own handling.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Home || event->key() == Qt::Key_End)) {
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(event->key() == Qt::Key_Home ? bar->minimum() : bar->maximum());
        event->accept();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

}  // namespace hm::ui
