// The front-panel processor: the keypad, knob, LEDs, beeper, LCD supply, LVDS link and backlight
// behind one serial line (the host's UART 1). It speaks the panel's line protocol: each frame is
// a function code, an optional printable payload and a line feed; plain commands are answered
// through the error-status query, requests with their own reply code, and the firmware download
// with "0" (accepted), "1" (complete) or "2".."4" (refused). It only understands the line at
// 57600 baud (within 4 %); at any other rate each byte it receives is noise and dropped.
// Lines are handled on the model's own thread, so replies and events arrive as from a real
// processor: after the command, never inside the UART access.
#pragma once
#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/host/hostPeripherals.h"

namespace sim {

class FrontPanel {
 public:
  struct Settings {
    std::string field1 = "FP01";
    std::string field2 = "Q6227-61001";
    std::string serial = "GB45000123A";  // 11 characters
    std::string firmware = "1.07";
    UINT32 checksum = 0x3A5C;
    float supply = 12.0f, reference = 2.5f, thermistor = 1.0f, temperature = 31.5f;
    std::string keypadResult = "0";  // begins with a digit when the matrix passed
    int interruptLogic = 1;
    unsigned onHours = 1234, onMinutes = 5, onSeconds = 6;
  };
  static constexpr UINT32 BAUD = 57600;

  explicit FrontPanel(HostUart& uart);
  FrontPanel(HostUart& uart, const Settings& settings);
  ~FrontPanel();
  FrontPanel(const FrontPanel&) = delete;
  FrontPanel& operator=(const FrontPanel&) = delete;

  // --- backend: the operator ---
  // A key goes down: its code is sent when the key is enabled; while held and repeat-enabled, a
  // repeat frame follows after the repeat delay and then at the repeat rate until release.
  void press(UINT8 key);
  void release(UINT8 key);
  void hold(UINT8 key) { press(key); }
  // Knob steps (positive: clockwise, code 0xA7; negative: 0xA8), sent when knob events are on.
  void turn(int steps);
  void pushKnob();
  // The key held at power-on (0x7F: none), answered to the power-on key query.
  void setPowerOnKey(UINT8 key);

  // --- backend: what the panel drives ---
  bool ledOn(UINT8 code) const;
  std::vector<UINT8> ledsOn() const;
  struct Beep {
    unsigned volume, tenthsOfSecond;
  };
  std::vector<Beep> beeps() const;
  bool lcdSupply() const;
  bool lvds() const;
  bool backlight() const;
  int dutyCycle() const;
  int dutyCycleScale() const;
  bool keyClicks() const;
  bool keyEnabled(UINT8 key) const;
  bool repeatEnabled(UINT8 key) const;
  int repeatRate() const;   // payloads as received (tens of ms)
  int repeatDelay() const;
  int rpgGate() const;
  int averaging() const;
  bool knobEnabled() const;
  bool knobSwitchEnabled() const;
  std::string serial() const;
  bool onTimeCleared() const;
  // Records accepted by the last download; whether it completed.
  int downloadRecords() const;
  bool downloadComplete() const;
  // Every line the host sent (without its line feed), oldest first.
  std::vector<std::string> received() const;
  void clearReceived();

  // --- backend: measured values ---
  void setVoltages(float supply, float reference, float thermistor);
  void setTemperature(float celsius);
  void setKeypadResult(const std::string& text, int interruptLogic);
  // The level on LVDS general-purpose input 0 (reported in the self-test record); by default the
  // motherboard's loop-back output, read when the record is built.
  void setLvdsInput(std::function<int()> source);
  void setChecksum(UINT32 checksum);
  // The information record's four fields and the on-time counts the panel answers.
  void setInfo(const std::string& field1, const std::string& field2, const std::string& serial,
               const std::string& firmware);
  void setOnTime(unsigned hours, unsigned minutes, unsigned seconds);

  // --- backend: faults ---
  void setSilent(bool silent);              // no reply and no event at all
  void setReplyDelayMs(int ms);             // each reply held this long
  void setStatusBits(UINT8 bits);           // or-ed into every error-status reply
  void setMalformedReplies(int count);      // the next replies carry a stray byte before the LF
  void refuseRecord(int n, int times = 1);  // the nth record (1-based) refused this many times
  void completeAt(int n);                   // the nth accepted record is answered "1"
  // The next `count` commands answered through the error-status query report status 4 (once
  // each); requests with their own reply go unanswered while any remain.
  void failCommands(int count);

 private:
  void onByte(UINT8 b);
  void run();
  void handle(const std::string& line);
  void reply(UINT8 code, const std::string& payload);
  void event(const std::string& frame);
  void sendNow(const std::string& frame);
  void handleRecord(const std::string& line);

  HostUart& uart_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  Settings s_;
  bool stop_ = false;
  std::string partial_;
  bool noise_ = false;
  std::deque<std::string> lines_;
  std::deque<std::string> events_;
  std::vector<std::string> received_;
  std::array<bool, 128> keyEnable_{}, repeatEnable_{}, leds_{};
  std::vector<Beep> beeps_;
  bool lcd_ = false, lvds_ = false, backlight_ = false, clicks_ = false;
  bool knob_ = false, knobSwitch_ = false, onTimeCleared_ = false;
  int duty_ = 0, scale_ = 100, rate_ = 10, delay_ = 50, gate_ = 10, averaging_ = 1;
  UINT8 powerOnKey_ = 0x7F;
  UINT8 lastError_ = 0, statusBits_ = 0;
  bool silent_ = false;
  int delayMs_ = 0, malformed_ = 0, failing_ = 0;
  bool downloading_ = false, complete_ = false;
  int records_ = 0, recordIndex_ = 0;
  int refuseAt_ = 0, refuseTimes_ = 0, completeAt_ = 0;
  std::function<int()> lvdsInput_;
  // Auto-repeat of the held key.
  int held_ = -1;
  std::chrono::steady_clock::time_point nextRepeat_{};
  std::thread worker_;
};

}  // namespace sim
