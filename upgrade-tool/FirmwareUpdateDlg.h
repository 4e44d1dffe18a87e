// The upgrade tool: its application object, the main dialog (102) and its about box (100).
#pragma once
#include <QComboBox>
#include <memory>
#include <string>

#include "platform/dialogs/dialogs.h"
#include "upgrade-tool/exchanges.h"
#include "upgrade-tool/report.h"
#include "upgrade-tool/sequence.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The combo box that tells when its list is about to drop down.
class CDropCombo : public QComboBox {
  Q_OBJECT
public:
  using QComboBox::QComboBox;
  void showPopup() override;
signals:
  void aboutToDrop();
};

class CAboutDlg : public CDialog {
public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

class CFirmwareUpdateDlg : public CDialog, public IUpgradeReport {
public:
  static constexpr const char* kOrganisation = "Quantrel Technologies";
  static constexpr const char* kApplication = "Quantrel Tavik and Tavik-R Dload";
  static constexpr int kLogShown = 1500;
  static constexpr int kNamesMax = 100000;
  static const int kCheckIds[kImageCount];

  CFirmwareUpdateDlg(IVisa& visa, QWidget* parent = nullptr);

  // The handlers of the dialog's events.
  void OnBrowse();
  void OnUpgrade();
  void OnChangeReleaseDirectory();
  // Return in edit 1006, or leaving it changed: the typed directory's release is read as Browse
  // reads the chosen one.
  void OnEnterReleaseDirectory();
  void OnDropdownInstruments();
  void OnAbout();

  const UpgradeSequence& sequence() const { return seq_; }

  // IUpgradeReport
  void setLog(const std::string& text) override;
  void appendLog(const std::string& text) override;
  void setProgressRange(int low, int high) override;
  void setProgressPos(int pos) override;
  void setProgressStep(int step) override;
  void progressStepIt() override;
  void error(const std::string& text, const std::string& caption) override;
  void information(const std::string& text, const std::string& caption) override;
  bool warning(const std::string& text) override;
  void waitCursor(bool on) override;
  void refresh() override;

private:
  void refreshChecks();
  void showLog();
  void readRelease(const QString& dir);

  IVisa& visa_;
  VisaExchanges exchanges_;
  UpgradeSequence seq_;
  std::string log_;
  QString startDirectory_;   // a typed relative directory is taken from here
  QString loadedDirectory_;  // the directory whose release description was read last
  int step_ = 1;
  bool waiting_ = false;
  QLineEdit* dirEdit_;
  CDropCombo* combo_;
  QPushButton* upgrade_;
  QProgressBar* progress_;
  QPlainTextEdit* logEdit_;
  QCheckBox* checks_[kImageCount];
};

// The program's application object: runs the main dialog modally; when it closes, the program
// ends.
class CFirmwareUpdateApp : public CWinApp {
public:
  explicit CFirmwareUpdateApp(IVisa& visa) : visa_(visa) {}
  bool InitInstance() override;

private:
  IVisa& visa_;
};
