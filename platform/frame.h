#pragma once
// A frame of a window with a fixed ground: its inside is the ground it was given. Styles fill a
// frame's inside with a shade of their own (Fusion's is a little darker), and the labels and
// check boxes given the same ground then stand on boxes of a lighter grey.

#include <QGroupBox>

namespace rux {

class Frame final : public QGroupBox {
    Q_OBJECT

public:
    explicit Frame(const QString& title, QWidget* parent = nullptr);

protected:
    /// The style draws the border and the caption; the inside keeps the frame's background.
    void paintEvent(QPaintEvent* event) override;
};

} // namespace rux
