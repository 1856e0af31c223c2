#pragma once
// IUserDialogs for tests: records every message, and answers modal dialogs
// and questions from scripts the test sets up beforehand. A modal dialog
// with no script is cancelled, so a test never blocks on a window.

#include "foundation/user_dialogs.h"

#include <QDialog>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace tavro::test {

class ScriptedDialogs : public IUserDialogs {
public:
  struct Message {
    QString text;
    TMsgDlgType type;
  };

  /// Handles the next modal dialog whose class is `className` (e.g.
  /// "tavro::TfrmLogin"): the handler may fill it in and answers the result.
  void OnModal(const QString &className, std::function<int(QDialog &)> handler) {
    m_modal.push_back({className, std::move(handler)});
  }
  void AnswerMessages(std::deque<int> answers) { m_answers = std::move(answers); }
  void AnswerInput(std::deque<std::optional<QString>> answers) { m_inputs = std::move(answers); }
  void AnswerFileNames(std::deque<QString> names) { m_fileNames = std::move(names); }

  std::vector<Message> messages;
  std::vector<QString> modalShown;  // class names, in order
  std::vector<QString> inputsAsked; // the captions of the text boxes asked, in order
  std::vector<QString> linesAsked;  // those of them that take several lines
  std::vector<QString> openedDocuments;
  /// Every file dialog asked for, in order.
  struct FileRequest {
    QString caption, directory, filter;
  };
  std::vector<FileRequest> fileRequests;
  /// Runs while a message is "open" (before it is answered): a test can
  /// let time pass there, or act on the program.
  std::function<void(const Message &)> onMessage;
  /// Whether OpenDocument finds a program to open documents with.
  bool documentsOpen = true;

  QStringList MessageTexts() const {
    QStringList texts;
    for (const auto &m : messages)
      texts << m.text;
    return texts;
  }

  void ShowMessage(const QString &text) override {
    messages.push_back({text, TMsgDlgType::Information});
    if (onMessage)
      onMessage(messages.back());
  }
  int MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons) override {
    messages.push_back({text, type});
    if (onMessage)
      onMessage(messages.back());
    if (m_answers.empty())
      return mrOk;
    const int a = m_answers.front();
    m_answers.pop_front();
    return a;
  }
  bool InputLines(const QString &caption, const QString &prompt, QString &value) override {
    linesAsked.push_back(caption);
    return InputQuery(caption, prompt, value);
  }
  bool InputQuery(const QString &caption, const QString &, QString &value) override {
    inputsAsked.push_back(caption);
    if (m_inputs.empty())
      return false;
    auto a = m_inputs.front();
    m_inputs.pop_front();
    if (!a)
      return false;
    value = *a;
    return true;
  }
  QString OpenFileName(const QString &caption, const QString &directory,
                       const QString &filter) override {
    fileRequests.push_back({caption, directory, filter});
    return nextFileName();
  }
  QString SaveFileName(const QString &caption, const QString &directory, const QString &filter,
                       const QString &) override {
    fileRequests.push_back({caption, directory, filter});
    return nextFileName();
  }
  int ExecModal(QDialog &dialog) override {
    const QString cls = QString::fromLatin1(dialog.metaObject()->className());
    modalShown.push_back(cls);
    for (auto it = m_modal.begin(); it != m_modal.end(); ++it) {
      if (it->className == cls) {
        auto handler = std::move(it->handler);
        m_modal.erase(it);
        return handler(dialog);
      }
    }
    return mrCancel;
  }
  bool OpenDocument(const QString &address) override {
    openedDocuments.push_back(address);
    return documentsOpen;
  }

private:
  QString nextFileName() {
    if (m_fileNames.empty())
      return {};
    QString n = m_fileNames.front();
    m_fileNames.pop_front();
    return n;
  }

  struct ModalScript {
    QString className;
    std::function<int(QDialog &)> handler;
  };
  std::vector<ModalScript> m_modal;
  std::deque<int> m_answers;
  std::deque<std::optional<QString>> m_inputs;
  std::deque<QString> m_fileNames;
};

} // namespace tavro::test
