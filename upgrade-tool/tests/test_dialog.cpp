// The upgrade dialog driven under a virtual X server: Browse with a prepared release directory,
// the instrument list from the search, Upgrade with its message boxes accepted by a timer, and
// screenshots of the dialog before and after.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "fake_visa.h"
#include "upgrade-tool/FirmwareUpdateDlg.h"

// The session bus library keeps its connection data for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

// Where the screenshots go: the directory the test started in (the upgrade changes directory).
QString shotDir;

struct Box {
  QString caption, text;
  QMessageBox::Icon icon;
};

// Answers every modal dialog that opens: message boxes with their default button (Yes or OK),
// or information boxes through their window's close when closeInformation, other dialogs with
// the given handler.
class Answerer {
public:
  std::vector<Box> boxes;
  std::function<void(QDialog*)> other;
  // Runs as each message box comes up, before it is answered.
  std::function<void(QMessageBox*)> onBox;
  bool closeInformation = false;
  Answerer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start(50);
  }

private:
  void poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) return;
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      boxes.push_back({box->windowTitle(), box->text(), box->icon()});
      if (onBox) onBox(box);
      if (closeInformation && box->icon() == QMessageBox::Information) {
        box->close();
        return;
      }
      QAbstractButton* b = box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes) : box->button(QMessageBox::Ok);
      b->click();
    } else if (auto* d = qobject_cast<QDialog*>(w); d && other) {
      other(d);
    }
  }
  QTimer timer_;
};

void writeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(data);
}

}  // namespace

class DialogTest : public QObject {
  Q_OBJECT
  QTemporaryDir release_;

private slots:
  void initTestCase() {
    QVERIFY(release_.isValid());
    writeFile(release_.filePath("Firmware_Upgrade.txt"), "# test release\nHPAP V2.06.01 host\nFPAP front panel\n");
    writeFile(release_.filePath("host/Q7732Tessaduo.bin"), QByteArray(5000, 'h'));
    writeFile(release_.filePath("fpanel/FPanel.hex"), QByteArray(300, 'f'));
  }

  void controlsByIdAndTheAboutBox() {
    FakeVisa visa;
    CFirmwareUpdateDlg dlg(visa);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("K Line Firmware Upgrade Utility"));
    for (int id : {1006, 1007, 1028, 1016, 2, 1042, 1030}) QVERIFY2(dlg.GetDlgItem(id), qPrintable(QString::number(id)));
    for (int id : CFirmwareUpdateDlg::kCheckIds) {
      auto* c = dlg.item<QCheckBox>(id);
      QVERIFY(c);
      QVERIFY(c->isHidden());
      QVERIFY(!c->isChecked());
    }
    QVERIFY(!dlg.item<QPushButton>(1016)->isEnabled());
    QString caption, text;
    Answerer answer;
    answer.other = [&](QDialog* d) {
      caption = d->windowTitle();
      for (QLabel* l : d->findChildren<QLabel*>())
        if (!l->text().isEmpty()) text = l->text();
      d->accept();
    };
    QAction* about = dlg.findChild<QAction*>(QStringLiteral("aboutAction"));
    QVERIFY(about);
    QCOMPARE(about->text(), QStringLiteral("&About FirmwareUpdate..."));
    about->trigger();
    QCOMPARE(caption, QStringLiteral("About Firmware Upgrade"));
    QCOMPARE(text, QStringLiteral("Version 2.2"));
  }

  // The program's run: dialog 102 comes up modal, and closing it ends Run() (no event loop left
  // waiting for a window that never comes).
  void applicationRunsTheDialogModallyAndEndsWhenItCloses() {
    FakeVisa visa;
    CFirmwareUpdateApp app(visa);
    int resource = 0;
    bool modal = false;
    QString title;
    Answerer answer;
    answer.other = [&](QDialog* d) {
      if (auto* c = dynamic_cast<CDialog*>(d)) resource = c->resourceId();
      modal = d->isModal();
      title = d->windowTitle();
      d->findChild<QPushButton*>(QStringLiteral("id2"))->click();
    };
    // A run that does not end is cut off, so that the failure shows as one.
    QTimer cutOff;
    cutOff.setSingleShot(true);
    QObject::connect(&cutOff, &QTimer::timeout, [] { QApplication::exit(1); });
    cutOff.start(5000);
    const int rc = app.Run();
    cutOff.stop();
    QCOMPARE(rc, 0);
    QCOMPARE(resource, 102);
    QVERIFY(modal);
    QCOMPARE(title, QStringLiteral("K Line Firmware Upgrade Utility"));
  }

  void browseMissingConfigReportsAndKeepsUpgradeOff() {
    QTemporaryDir empty;
    CRegKey key(CFirmwareUpdateDlg::kOrganisation, CFirmwareUpdateDlg::kApplication);
    bool existed;
    QVERIFY(key.open(&existed));
    QVERIFY(key.setValue("ReleaseDirectory", empty.path() + '/'));
    FakeVisa visa;
    CFirmwareUpdateDlg dlg(visa);
    Answerer answer;
    answer.other = [](QDialog* d) { d->findChild<QPushButton*>("id1")->click(); };
    dlg.item<QPushButton>(1007)->click();
    QCOMPARE(answer.boxes.size(), size_t(1));
    QCOMPARE(answer.boxes[0].caption, QStringLiteral("Error"));
    QCOMPARE(answer.boxes[0].icon, QMessageBox::Critical);
    QVERIFY(answer.boxes[0].text.startsWith("Config File missing or corrupt"));
    QVERIFY(!dlg.item<QPushButton>(1016)->isEnabled());
  }

  // A release read before is cleared from the controls before the missing-file error shows:
  // behind the box the Upgrade button is off and no image is ticked.
  void browseToAMissingConfigClearsTheControlsBeforeItsError() {
    QTemporaryDir empty;
    CRegKey key(CFirmwareUpdateDlg::kOrganisation, CFirmwareUpdateDlg::kApplication);
    bool existed;
    QVERIFY(key.open(&existed));
    FakeVisa visa;
    CFirmwareUpdateDlg dlg(visa);
    Answerer answer;
    answer.other = [](QDialog* d) { d->findChild<QPushButton*>("id1")->click(); };
    QVERIFY(key.setValue("ReleaseDirectory", release_.path() + '/'));
    dlg.item<QPushButton>(1007)->click();
    QVERIFY(answer.boxes.empty());
    QVERIFY(dlg.item<QPushButton>(1016)->isEnabled());
    QVERIFY(dlg.item<QCheckBox>(CFirmwareUpdateDlg::kCheckIds[HPAP])->isChecked());

    bool upgradeOn = true;
    int ticked = -1;
    answer.onBox = [&](QMessageBox*) {
      upgradeOn = dlg.item<QPushButton>(1016)->isEnabled();
      ticked = 0;
      for (int id : CFirmwareUpdateDlg::kCheckIds) ticked += dlg.item<QCheckBox>(id)->isChecked() ? 1 : 0;
    };
    QVERIFY(key.setValue("ReleaseDirectory", empty.path() + '/'));
    dlg.item<QPushButton>(1007)->click();
    QCOMPARE(answer.boxes.size(), size_t(1));
    QVERIFY(answer.boxes[0].text.startsWith("Config File missing or corrupt"));
    QVERIFY2(!upgradeOn, "the Upgrade button is off while the error shows");
    QCOMPARE(ticked, 0);
    QVERIFY(!dlg.item<QPushButton>(1016)->isEnabled());
  }

  void firstBrowseCreatesTheKeyAndTheSecondStoresTheDirectory() {
    CRegKey key(CFirmwareUpdateDlg::kOrganisation, CFirmwareUpdateDlg::kApplication);
    QFile::remove(key.fileName());
    FakeVisa visa;
    CFirmwareUpdateDlg dlg(visa);
    Answerer answer;
    QString preselected;
    answer.other = [&](QDialog* d) {
      preselected = d->findChild<QLabel*>("id1016")->text();
      d->findChild<QPushButton*>("id1")->click();
    };
    dlg.item<QPushButton>(1007)->click();
    QCOMPARE(preselected, QStringLiteral("/tmp/"));
    QVERIFY(QFile::exists(key.fileName()));
    QString value;
    QVERIFY(!key.queryValue("ReleaseDirectory", &value));
    dlg.item<QPushButton>(1007)->click();
    QVERIFY(key.queryValue("ReleaseDirectory", &value));
    QCOMPARE(value, QStringLiteral("/tmp/"));
  }

  void browseSearchAndUpgrade() {
    CRegKey key(CFirmwareUpdateDlg::kOrganisation, CFirmwareUpdateDlg::kApplication);
    bool existed;
    QVERIFY(key.open(&existed));
    const QString dir = release_.path() + '/';
    QVERIFY(key.setValue("ReleaseDirectory", dir));

    FakeVisa visa;
    answerAsMeter(visa);
    visa.findNames = {"TCPIP0::127.0.0.9::inst0::INSTR", "ASRL1::INSTR", "TCPIP0::127.0.0.1::inst0::INSTR"};
    CFirmwareUpdateDlg dlg(visa);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));

    // Browse: the chooser opens on the stored directory; its OK takes it.
    QString shownPath;
    bool okEnabled = false;
    Answerer answer;
    answer.other = [&](QDialog* d) {
      auto* tree = d->findChild<QTreeWidget*>("id1001");
      QVERIFY(tree && tree->currentItem());
      shownPath = d->findChild<QLabel*>("id1016")->text();
      okEnabled = d->findChild<QPushButton*>("id1")->isEnabled();
      d->findChild<QPushButton*>("id1")->click();
    };
    dlg.item<QPushButton>(1007)->click();
    QCOMPARE(shownPath, dir);
    QVERIFY(okEnabled);
    QCOMPARE(dlg.item<QLineEdit>(1006)->text(), dir);
    QVERIFY(dlg.item<QCheckBox>(1032)->isChecked());   // HPAP
    QVERIFY(dlg.item<QCheckBox>(1034)->isChecked());   // FPAP
    QVERIFY(!dlg.item<QCheckBox>(1035)->isChecked());  // MBAP
    QVERIFY(dlg.item<QPushButton>(1016)->isEnabled());
    QVERIFY(answer.boxes.empty());

    // The instrument list: the search's INSTR names without serial ports, sorted.
    auto* combo = dlg.item<QComboBox>(1028);
    combo->showPopup();
    combo->hidePopup();
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QStringLiteral("TCPIP0::127.0.0.1::inst0::INSTR"));
    QCOMPARE(combo->itemText(1), QStringLiteral("TCPIP0::127.0.0.9::inst0::INSTR"));
    QCOMPARE(dlg.item<QPlainTextEdit>(1030)->toPlainText(), QStringLiteral("Finding VISA instruments...done\n"));
    QCOMPARE(visa.calls.front(), std::string("openDefaultRM"));
    QCOMPARE(visa.calls[1], std::string("findRsrc ?*INSTR"));
    combo->setCurrentIndex(0);
    QVERIFY(dlg.grab().save(shotDir + "/quillport-dialog-before.png"));
    qInfo("screenshot: %s", qPrintable(shotDir + "/quillport-dialog-before.png"));

    visa.calls.clear();
    dlg.item<QPushButton>(1016)->click();
    QCOMPARE(answer.boxes.size(), size_t(2));
    QCOMPARE(answer.boxes[0].caption, QStringLiteral("Warning"));
    QCOMPARE(answer.boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(answer.boxes[0].text, QStringLiteral("Instrument saved state(s) will be erased.\nDo you want to proceed?"));
    QCOMPARE(answer.boxes[1].caption, QStringLiteral("Complete"));
    QCOMPARE(answer.boxes[1].icon, QMessageBox::Information);
    QCOMPARE(answer.boxes[1].text, QStringLiteral("Upgrade complete.\nInstrument will be power cycled on pressing OK"));
    QCOMPARE(dlg.item<QPlainTextEdit>(1030)->toPlainText(),
             QStringLiteral("Upgrading firmware for Q773x\nHost Application upgrade...successful\n"
                            "Front Panel upgrade...successful\n"));
    QCOMPARE(visa.matching("write DIAG:UPD:INIT? HPAP,5000,5000").size(), size_t(1));
    QCOMPARE(visa.matching("write DIAG:UPD:INIT? FPAP,300,300").size(), size_t(1));
    QCOMPARE(visa.writes().back(), std::string("write DIAG:HW:HOST:REBoot\n"));
    QCOMPARE(visa.matching("open TCPIP0::127.0.0.1::inst0::INSTR").size(), visa.matching("open ").size());
    QCOMPARE(dlg.item<QProgressBar>(1042)->value(), 0);
    QCOMPARE(dlg.item<QProgressBar>(1042)->maximum(), 1);
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(dlg.grab().save(shotDir + "/quillport-dialog-after.png"));
    qInfo("screenshot: %s", qPrintable(shotDir + "/quillport-dialog-after.png"));
  }

  void typedDirectoryIsReadOnReturnWhichOpensNoBrowse() {
    QTemporaryDir empty;
    FakeVisa visa;
    // Typed relative to where the tool started; the working directory moves while it is typed.
    const QString relative = QDir::current().relativeFilePath(release_.path());
    CFirmwareUpdateDlg dlg(visa);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    Answerer answer;
    int otherDialogs = 0;
    answer.other = [&](QDialog* d) {
      ++otherDialogs;
      d->reject();
    };
    auto* edit = dlg.item<QLineEdit>(1006);
    auto* upgrade = dlg.item<QPushButton>(1016);
    edit->setFocus();
    QTest::keyClicks(edit, relative);
    QVERIFY(!upgrade->isEnabled());
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(otherDialogs, 0);
    QVERIFY(answer.boxes.empty());
    QCOMPARE(edit->text(), QDir(release_.path()).absolutePath() + '/');
    QVERIFY(upgrade->isEnabled());
    QVERIFY(dlg.item<QCheckBox>(1032)->isChecked());   // HPAP
    QVERIFY(dlg.item<QCheckBox>(1034)->isChecked());   // FPAP
    QVERIFY(!dlg.item<QCheckBox>(1035)->isChecked());  // MBAP

    // A directory without a description: Browse's error, and Upgrade goes off.
    edit->clear();
    QTest::keyClicks(edit, empty.path());
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(otherDialogs, 0);
    QCOMPARE(answer.boxes.size(), size_t(1));
    QVERIFY(answer.boxes[0].text.startsWith("Config File missing or corrupt"));
    QVERIFY(!upgrade->isEnabled());
    QVERIFY(!dlg.item<QCheckBox>(1032)->isChecked());
  }

  // The final box closed through its window instead of OK: the meter is rebooted all the same,
  // as the box says, and never left in its update state.
  void finalBoxClosedWithoutOkStillRebootsTheMeter() {
    FakeVisa visa;
    answerAsMeter(visa);
    CFirmwareUpdateDlg dlg(visa);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    Answerer answer;
    answer.closeInformation = true;
    auto* edit = dlg.item<QLineEdit>(1006);
    edit->setText(release_.path() + '/');
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(dlg.item<QPushButton>(1016)->isEnabled());
    dlg.item<QComboBox>(1028)->setEditText("TCPIP0::127.0.0.1::inst0::INSTR");
    dlg.item<QPushButton>(1016)->click();
    QCOMPARE(answer.boxes.size(), size_t(2));
    QCOMPARE(answer.boxes[1].caption, QStringLiteral("Complete"));
    QCOMPARE(visa.matching("write DIAG:UPD:END").size(), size_t(1));
    QCOMPARE(visa.writes().back(), std::string("write DIAG:HW:HOST:REBoot\n"));
  }

  void emptyResourceIsAnError() {
    FakeVisa visa;
    CFirmwareUpdateDlg dlg(visa);
    Answerer answer;
    dlg.item<QComboBox>(1028)->setEditText("");
    dlg.OnUpgrade();
    QCOMPARE(answer.boxes.size(), size_t(1));
    QCOMPARE(answer.boxes[0].text, QStringLiteral("Please select VISA instrument or \nenter IP address."));
    QVERIFY(visa.calls.empty());
  }
};

int main(int argc, char** argv) {
  // A settings directory of the test's own, so the stored release directory is the test's.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  shotDir = QDir::currentPath();
  QApplication app(argc, argv);
  DialogTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "test_dialog.moc"
