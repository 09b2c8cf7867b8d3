#pragma once
// Every message box and question of the program goes through one replaceable interface, so that
// start-up, windows and the import engine run headless (a test installs a recording fake with its
// answers). The program installs the widget implementation (platform/ui/WidgetMessages.h) at start;
// until something is installed, messages go to the error output and questions take their default.

#include <QString>
#include <QStringList>

namespace ui {

enum class MsgType { Information, Warning, Error, Confirmation, Custom };

// Buttons of a question (combinable) and the modal results they give.
enum MsgButton : int {
    mbYes = 0x01, mbNo = 0x02, mbOK = 0x04, mbCancel = 0x08,
    mbAbort = 0x10, mbRetry = 0x20, mbIgnore = 0x40, mbAll = 0x80,
};
enum ModalResult : int {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
    mrAll = 8,
};
constexpr int mbYesNo = mbYes | mbNo;
constexpr int mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr int mbOKCancel = mbOK | mbCancel;

class IMessages
{
public:
    virtual ~IMessages() = default;
    // A message dialog with a type and buttons; returns the modal result of the button chosen.
    virtual int messageDlg(const QString &text, MsgType type, int buttons, const QString &caption) = 0;
    // A password or text prompt; returns false when cancelled.
    virtual bool inputQuery(const QString &caption, const QString &prompt, QString &value, bool password) = 0;
};

// The interface in use: the one installed last, or the error-output one.
IMessages &messages();
// Installs an implementation (nullptr restores the error-output one); returns the previous one
// (nullptr when none was installed).
IMessages *setMessages(IMessages *m);

// The answer of a question nobody is there to answer: the button a message box takes by default
// (OK, else Yes, else Retry, else the first button offered; OK when none is).
int DefaultAnswer(int buttons);

// The usual shapes.
void ShowMessage(const QString &text);                          // information box, OK
void ShowError(const QString &text);                            // error box, OK
int MessageDlg(const QString &text, MsgType type, int buttons, const QString &caption = QString());
bool Confirm(const QString &text);                              // Yes/No question: true on Yes

// Without a window: the text on the error output, the default answer, prompts cancelled.
class StdErrMessages : public IMessages
{
public:
    int messageDlg(const QString &text, MsgType type, int buttons, const QString &caption) override;
    bool inputQuery(const QString &caption, const QString &prompt, QString &value, bool password) override;
};

// For tests: records every message and answers questions from a queue (default answer otherwise).
class RecordingMessages : public IMessages
{
public:
    struct Entry { QString text; MsgType type; int buttons; QString caption; };
    QList<Entry> shown;
    QList<int> answers;          // consumed in order by questions
    int defaultAnswer = mrOk;    // when the queue is empty: mrOk, or mrYes for Yes/No questions
    QStringList inputs;          // consumed in order by inputQuery; empty means "cancelled"

    int messageDlg(const QString &text, MsgType type, int buttons, const QString &caption) override;
    bool inputQuery(const QString &caption, const QString &prompt, QString &value, bool password) override;
    QStringList texts() const;
};

// Installs a RecordingMessages for the scope of a test.
class ScopedRecordingMessages
{
public:
    ScopedRecordingMessages() : m_prev(setMessages(&rec)) {}
    ~ScopedRecordingMessages() { setMessages(m_prev); }
    RecordingMessages rec;

private:
    IMessages *m_prev;
};

} // namespace ui
