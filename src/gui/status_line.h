#pragma once

#include <QLabel>
#include <QString>

namespace library_cleaner::gui {

// The one-line report below the tree. A text too long for the line is shortened in the middle,
// where paths differ least; the whole text stays the tooltip and the accessible name, and each
// change is announced to assistive technology.
class StatusLine final : public QLabel {
  public:
    StatusLine();

    void set_message(const QString& message);

    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void show_fitting();

    QString message_;
};

}  // namespace library_cleaner::gui
