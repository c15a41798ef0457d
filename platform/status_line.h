#pragma once
// The dialogs' status line: one line of plain text that a long report (a path, then the
// system's reason) never cuts off at its end. What does not fit is left out in the middle, so
// the start and the reason both show; the whole text is then its tooltip and its accessible
// description. To assistive technology it is a status bar, named by its whole text, and each
// new text is told as a change of that name.

#include <QLabel>

namespace rux {

class StatusLine final : public QLabel {
    Q_OBJECT

public:
    explicit StatusLine(QWidget* parent = nullptr);

    /// Hides QLabel's: the line is fitted to its width again.
    void setText(const QString& text);
    void clear();

    /// What the line draws at its present width: the text, or the text cut in the middle.
    QString shown_text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int room() const;
    void fit();
};

} // namespace rux
