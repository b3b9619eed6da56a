// The about box: the program's name, version and maker, and two live
// contact labels (mail and web site) that turn blue under the pointer and
// open the user's mail program or browser when clicked.
#pragma once

#include <QDialog>

#include <optional>

class QFrame;
class QLabel;
class QPushButton;

namespace tarvelo::ui {

// The application-wide cursor: one shape over every window, or none, so
// that each control shows its own.
std::optional<Qt::CursorShape> ScreenCursor();
void SetScreenCursor(std::optional<Qt::CursorShape> shape);

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // Client area of the design.
    static constexpr int kClientWidth = 298;
    static constexpr int kClientHeight = 263;

    explicit TAboutBox(QWidget* parent = nullptr);

    // Shows the box modally. The application-wide cursor is the default
    // while it is up; afterwards it is what it was before, or the default
    // when it was changed meanwhile. Returns the dialog's result.
    int ShowModal();

    QFrame* Panel1 = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* Copyright = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* MailTo = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Syte = nullptr;
    QPushButton* OKButton = nullptr;

    void FormCreate();
    void OKButtonClick();
    void MailToMouseMove();
    void MailToMouseLeave();
    void MailToClick();
    void SyteMouseMove();
    void SyteMouseLeave();
    void SyteClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void PlaceAtScreenCentre();
};

}  // namespace tarvelo::ui
