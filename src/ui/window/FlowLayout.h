#pragma once
// Lays its items out left to right and starts a new line where the width ends, every line of one fixed
// height: the colour legend under the grid.
#include <QLayout>
#include <QList>

namespace hm {

class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* parent, int lineHeight);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in rect (only when apply) and gives the height they take.
    int Arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int lineHeight_;
};

}  // namespace hm
