#include "upgrade-tool/FirmwareUpdateDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <thread>

void CDropCombo::showPopup() {
  emit aboutToDrop();
  QComboBox::showPopup();
}

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog(100, parent) {
  setWindowTitle(QStringLiteral("About Firmware Upgrade"));
  auto* layout = new QGridLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
  layout->addWidget(icon, 0, 0);
  layout->addWidget(new QLabel(QStringLiteral("Version 2.2"), this), 0, 1);
  auto* ok = addItem(IDOK, new QPushButton(QStringLiteral("OK"), this));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok, 0, 2);
}

bool CFirmwareUpdateApp::InitInstance() {
  CFirmwareUpdateDlg dlg(visa_);
  m_pMainWnd = &dlg;
  dlg.exec();
  m_pMainWnd = nullptr;
  // The dialog has closed: no event loop is left to run.
  return false;
}

const int CFirmwareUpdateDlg::kCheckIds[kImageCount] = {1032, 1036, 1037, 1033, 1038, 1017, 1039, 1034, 1035};

namespace {
void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

CFirmwareUpdateDlg::CFirmwareUpdateDlg(IVisa& visa, QWidget* parent)
    : CDialog(102, parent),
      visa_(visa),
      exchanges_(visa, [](const std::string& s) { std::fputs(s.c_str(), stdout); },
                 [](const std::string& s) { std::fputs(s.c_str(), stderr); }, sleepMs),
      seq_(exchanges_, *this, sleepMs) {
  setWindowTitle(QStringLiteral("K Line Firmware Upgrade Utility"));
  setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
  // 307 x 247 dialog units of an 8-point font.
  resize(460, 400);

  auto* layout = new QGridLayout(this);
  // Linux window managers have no system menu to extend: the about item has its own menu.
  auto* menuBar = new QMenuBar(this);
  QMenu* menu = menuBar->addMenu(QStringLiteral("&Help"));
  menu->addSeparator();
  QAction* about = menu->addAction(QStringLiteral("&About FirmwareUpdate..."));
  about->setObjectName(QStringLiteral("aboutAction"));
  connect(about, &QAction::triggered, this, [this] { OnAbout(); });
  layout->setMenuBar(menuBar);

  layout->addWidget(new QLabel(QStringLiteral("Release Directory"), this), 0, 0);
  dirEdit_ = addItem(1006, new QLineEdit(this));
  dirEdit_->setMaxLength(256);
  layout->addWidget(dirEdit_, 0, 1);
  auto* browse = addItem(1007, new QPushButton(QStringLiteral("Browse"), this));
  layout->addWidget(browse, 0, 2);
  layout->addWidget(new QLabel(QStringLiteral("Visa Instrument"), this), 1, 0);
  combo_ = addItem(1028, new CDropCombo(this));
  combo_->setEditable(true);
  combo_->setInsertPolicy(QComboBox::InsertAlphabetically);
  combo_->lineEdit()->setMaxLength(64);
  layout->addWidget(combo_, 1, 1);
  upgrade_ = addItem(1016, new QPushButton(QStringLiteral("Upgrade"), this));
  layout->addWidget(upgrade_, 1, 2);
  progress_ = addItem(1042, new QProgressBar(this));
  setProgressRange(0, 0);
  progress_->setTextVisible(false);
  layout->addWidget(progress_, 2, 0, 1, 3);
  logEdit_ = addItem(1030, new QPlainTextEdit(this));
  logEdit_->setReadOnly(true);
  logEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(logEdit_, 3, 0, 1, 3);
  auto* close = addItem(IDCANCEL, new QPushButton(QStringLiteral("Close"), this));
  layout->addWidget(close, 4, 2);
  for (int i = 0; i < kImageCount; ++i) {
    checks_[i] = addItem(kCheckIds[i], new QCheckBox(QString::fromLatin1(kImageTags[i]), this));
    checks_[i]->hide();
  }

  // Return belongs to the field it is typed in: no button of the dialog is pressed by it.
  for (QPushButton* b : {browse, upgrade_, close}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  startDirectory_ = QDir::currentPath();

  connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  connect(upgrade_, &QPushButton::clicked, this, [this] { OnUpgrade(); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(dirEdit_, &QLineEdit::textChanged, this, [this] { OnChangeReleaseDirectory(); });
  connect(dirEdit_, &QLineEdit::editingFinished, this, [this] { OnEnterReleaseDirectory(); });
  connect(combo_, &CDropCombo::aboutToDrop, this, [this] { OnDropdownInstruments(); });
  refreshChecks();
}

void CFirmwareUpdateDlg::refreshChecks() {
  for (int i = 0; i < kImageCount; ++i) {
    checks_[i]->setChecked(seq_.release.flags[i] != 0);
    checks_[i]->setEnabled(seq_.release.flags[i] != 0);
  }
  upgrade_->setEnabled(seq_.release.valid);
}

void CFirmwareUpdateDlg::OnBrowse() {
  QString dir = QString::fromLatin1(kDefaultReleaseDirectory);
  CRegKey key(QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication));
  // The value is read, and later stored, only under a key that was there before this Browse:
  // the first Browse creates the key, the second one stores the directory.
  bool existed = false;
  const bool opened = key.open(&existed);
  if (opened && existed) {
    QString stored;
    if (key.queryValue(QStringLiteral("ReleaseDirectory"), &stored) && !stored.isEmpty()) dir = stored;
  }
  CDlgGetPath chooser(dir, this);
  if (chooser.exec() != QDialog::Accepted) return;
  QString chosen = chooser.path();
  if (!chosen.endsWith('/')) chosen += '/';
  bool again = false;
  if (existed && key.open(&again) && again) key.setValue(QStringLiteral("ReleaseDirectory"), chosen);
  readRelease(chosen);
}

void CFirmwareUpdateDlg::readRelease(const QString& dir) {
  loadedDirectory_ = dir;
  if (dirEdit_->text() != dir) dirEdit_->setText(dir);
  seq_.releaseDirectory = dir.toStdString();
  readReleaseDirectory(seq_.releaseDirectory, seq_.release, *this, [this] { refreshChecks(); });
  refreshChecks();
}

void CFirmwareUpdateDlg::OnEnterReleaseDirectory() {
  const QString typed = dirEdit_->text().trimmed();
  if (typed.isEmpty()) return;
  // The working directory follows the field while it is typed in, so a relative path is taken
  // from where the tool started.
  QString dir = QDir::cleanPath(QDir(startDirectory_).absoluteFilePath(typed));
  if (!dir.endsWith('/')) dir += '/';
  if (dir == loadedDirectory_) return;
  readRelease(dir);
}

void CFirmwareUpdateDlg::OnChangeReleaseDirectory() {
  seq_.releaseDirectory = dirEdit_->text().toStdString();
  checkReleaseDirectory(seq_.releaseDirectory);
}

void CFirmwareUpdateDlg::OnDropdownInstruments() {
  setLog("Finding VISA instruments...");
  waitCursor(true);
  setProgressRange(0, 2);
  setProgressPos(1);
  QStringList names;
  ViSession rm = 0;
  if (visa_.openDefaultRM(&rm) < VI_SUCCESS) {
    names << QStringLiteral("viOpenDefaultRM failed");
  } else {
    ViFindList list = 0;
    ViUInt32 count = 0;
    char desc[VI_FIND_BUFLEN] = {};
    ViStatus st = visa_.findRsrc(rm, "?*INSTR", &list, &count, desc);
    setProgressPos(2);
    int total = 0;
    for (ViUInt32 i = 0; st >= VI_SUCCESS && i < count; ++i) {
      if (i > 0 && visa_.findNext(list, desc) < VI_SUCCESS) break;
      QString name = QString::fromLatin1(desc);
      if (name.startsWith(QLatin1String("ASRL"))) continue;
      if (total + name.size() > kNamesMax) break;
      total += static_cast<int>(name.size());
      names << name;
    }
    visa_.close(rm);
  }
  waitCursor(false);
  setProgressRange(0, 0);
  appendLog("done\r\n");
  combo_->clear();
  names.sort();
  combo_->addItems(names);
}

void CFirmwareUpdateDlg::OnUpgrade() {
  seq_.releaseDirectory = dirEdit_->text().toStdString();
  seq_.resource = combo_->currentText().toStdString();
  for (int i = 0; i < kImageCount; ++i) seq_.release.flags[i] = checks_[i]->isChecked() ? 1 : 0;
  seq_.run();
  refreshChecks();
  for (int i = 0; i < kImageCount; ++i) checks_[i]->setChecked(seq_.release.flags[i] != 0);
}

void CFirmwareUpdateDlg::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}

void CFirmwareUpdateDlg::showLog() {
  std::string shown = log_.size() > static_cast<size_t>(kLogShown) ? log_.substr(log_.size() - kLogShown) : log_;
  std::string text;
  for (size_t i = 0; i < shown.size(); ++i)
    if (shown[i] != '\r') text += shown[i];
  logEdit_->setPlainText(qs(text));
  logEdit_->verticalScrollBar()->setValue(logEdit_->verticalScrollBar()->maximum());
}

void CFirmwareUpdateDlg::setLog(const std::string& text) {
  log_ = text;
  showLog();
}

void CFirmwareUpdateDlg::appendLog(const std::string& text) {
  log_ += text;
  showLog();
}

void CFirmwareUpdateDlg::setProgressRange(int low, int high) {
  // An empty range shows an empty bar (a Qt bar of range 0 to 0 would show a busy animation).
  progress_->setRange(low, high > low ? high : low + 1);
  progress_->setValue(low);
}

void CFirmwareUpdateDlg::setProgressPos(int pos) { progress_->setValue(pos); }
void CFirmwareUpdateDlg::setProgressStep(int step) { step_ = step; }
void CFirmwareUpdateDlg::progressStepIt() { progress_->setValue(std::min(progress_->value() + step_, progress_->maximum())); }

void CFirmwareUpdateDlg::error(const std::string& text, const std::string& caption) {
  dlgMessageBox(this, qs(text), qs(caption), MbIcon::Error, MbButtons::Ok);
}

void CFirmwareUpdateDlg::information(const std::string& text, const std::string& caption) {
  dlgMessageBox(this, qs(text), qs(caption), MbIcon::Information, MbButtons::Ok);
}

bool CFirmwareUpdateDlg::warning(const std::string& text) {
  return dlgMessageBox(this, qs(text), QStringLiteral("Warning"), MbIcon::Warning, MbButtons::YesNo) == IDYES;
}

void CFirmwareUpdateDlg::waitCursor(bool on) {
  if (on == waiting_) return;
  waiting_ = on;
  on ? dlgBeginWaitCursor() : dlgEndWaitCursor();
}

void CFirmwareUpdateDlg::refresh() {
  logEdit_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  repaint();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
