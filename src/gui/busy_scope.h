#pragma once

#include <QObject>

class QTimer;

namespace library_cleaner::gui {

// While a command blocks the window: a wait cursor, the given timer paused, and every click and
// key press that reaches the application dropped. The toolkit keeps input that arrives during
// the block and would deliver it afterwards; on leaving, that input is handed on while this
// scope still drops it, so no command runs again from clicks made while the window was blocked.
class BusyScope final : public QObject {
  public:
    explicit BusyScope(QTimer& paused);
    ~BusyScope() override;
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QTimer& paused_;
    bool was_active_;
};

}  // namespace library_cleaner::gui
