#pragma once
// The program's message box: a modal box in the page style, framed, with an icon for its type,
// the product name as title, the message, and a row of buttons chosen by bits. The box is as
// high as its word-wrapped message needs, up to a bound past which the message scrolls. TMainForm's
// ShowMessageBox and its printf-style forms build it (shell/top/Main.h).
//
// Tests script it like a dialog of a person: SetNextAnswer queues the result the next box
// returns without being shown, and Shown() lists what those boxes would have shown.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QPushButton;

// Box types, each with its icon.
enum TMsgDlgType : int { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3 };

// Button kinds, as bits of a button set, in the order their buttons are created.
enum TMsgDlgBtn : uint32_t {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
  mbAll = 1u << 7,
  mbNoToAll = 1u << 8,
  mbYesToAll = 1u << 9,
  mbHelp = 1u << 10,
};

// Results of the buttons; a box can also end with mrNone (see TMessageBoxForm).
enum TModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 12,
  mrNoToAll = 13,
  mrYesToAll = 14,
};

// Enter presses the default button: OK when the set holds it, else Yes, else Retry.
uint32_t DefaultButtonKind(uint32_t buttons);
// Escape presses the cancel button: Cancel when the set holds it, else No, else OK.
uint32_t CancelButtonKind(uint32_t buttons);

class TMessageBoxForm : public QDialog {
public:
  // title: the product name. Bits above Help are ignored; the button texts are read from
  // the text handler now.
  TMessageBoxForm(QWidget* parent, int type, uint32_t buttons, const std::string& title, const std::string& text);

  // The result of the cancel button, mrNone when the set has none: what Escape and closing
  // the window give, so that every box can be ended (one with only Help has no other way).
  int CancelResult() const { return CancelResultValue; }

  void reject() override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  int CancelResultValue = mrNone;

  QWidget* MessageArea(const std::string& text);
  QPushButton* AddButton(uint32_t kind, uint32_t buttons);
};

// What a scripted box was asked to show.
struct TShownMessage {
  int Type;
  uint32_t Buttons;
  std::string Text;
};

class TMessageBox {
public:
  // Shows the box modally over the parent and returns its result; when an answer is
  // scripted, returns that instead and records the box.
  static int Show(QWidget* parent, int type, uint32_t buttons, const std::string& title, const std::string& text);

  static void SetNextAnswer(int result);
  // For a run of the whole program without a person (tests): every box that has no scripted
  // answer is handed to the recorder instead of being shown and answered as Escape would
  // answer it. An empty recorder shows the boxes again.
  static void SetUnattendedRecorder(std::function<void(const TShownMessage&)> recorder);
  static bool HasScriptedAnswers();
  static const std::vector<TShownMessage>& Shown();
  // Drops the scripted answers left and the record.
  static void ResetScript();
};
