// Test fixture for the fax session engine: a scripted modem on a
// pseudo-terminal, the port's dispatcher on its other side, a fast clock for
// the engine's pauses, and a recorder of everything the engine reports to
// its component (answering its questions as a component would).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakemodem.h"
#include "fax/engine/faxsession.h"
#include "fax/port/posixdispatcher.h"
#include "faxdoc/apffile.h"
#include "faxdoc/mhencode.h"
#include "faxdoc/pageimage.h"

namespace qvtest {

namespace fs = std::filesystem;

// Pauses of the engine shrink to a millisecond; the clock itself is real.
class FastClock : public qv::TFaxClock {
 public:
  void DelayMs(int ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

struct Job {
  std::string phone, fax, cover;
};

// A page image as the line records of an APF page (1728 pixels, no margin),
// with the end-of-page record.
inline std::vector<std::string> PageRecords(const qv::TFaxPageImage& page) {
  std::vector<std::string> records;
  for (uint32_t y = 0; y < page.Height(); ++y) {
    const auto line = qv::EncodeLine(qv::TEncodeState{1728, 0, false}, page.RowSpan(y));
    records.emplace_back(line.begin(), line.end());
  }
  const auto eop = qv::EncodeEndOfPage();
  records.emplace_back(eop.begin(), eop.end());
  return records;
}

// The pages of a received file as byte strings.
inline std::vector<std::string> PagesOf(const std::string& path, std::vector<uint16_t>* flags = nullptr) {
  qv::TApfReader r;
  std::vector<std::string> pages;
  if (r.Open(path) != 0) return pages;
  for (uint32_t n = 1; n <= r.Header().PageCount; ++n) {
    qv::TFaxPageHeader h;
    std::vector<uint8_t> data;
    if (r.ReadPageStream(n, h, data) != 0) break;
    pages.emplace_back(data.begin(), data.end());
    if (flags) flags->push_back(h.PageFlags);
  }
  return pages;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    dir_ = fs::temp_directory_path() /
           ("qvengine-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(dir_ / "locks");
    qv::SetPortLockFolder(dir_ / "locks");
    disp_ = std::make_unique<qv::TQvPosixDispatcher>();
    ASSERT_EQ(disp_->InitPort(modem_.Device(), qv::TLineSettings{}, 8192, 8192, true, true), 0);
  }

  void TearDown() override {
    modem_.Stop();
    session_ = nullptr;
    disp_->DonePort();
    qv::SetPortLockFolder({});
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A fresh port, folder and recorder for the next case of a table.
  void Restart() {
    TearDown();
    SetUp();
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = false;
    logs_.clear();
    errors_.clear();
    progress_.clear();
  }

  // Binds `s` to the port with the recorder as its component.
  void Attach(qv::TFaxSession& s) {
    session_ = &s;
    s.Bind(disp_.get());
    s.SetClock(&clock_);
    s.SetNotifier([this, &s](uint16_t msg, int32_t param) { return OnMessage(s, msg, param); });
  }

  int32_t OnMessage(qv::TFaxSession& s, uint16_t msg, int32_t param) {
    std::lock_guard lock(mutex_);
    switch (msg) {
      case qv::kFaxMsgNext:
        if (jobs_.empty()) return 0;
        s.Common.PhoneNumber = jobs_.front().phone;
        s.Common.FaxFileName = jobs_.front().fax;
        s.Common.CoverFileName = jobs_.front().cover;
        jobs_.pop_front();
        return 1;
      case qv::kFaxMsgStatus:
        progress_.push_back(s.Common.FaxProgress);
        if (param & 1) ++firstStatus_;
        if (param & 2) ++lastStatus_;
        return 0;
      case qv::kFaxMsgLog:
        logs_.push_back(param);
        return 0;
      case qv::kFaxMsgName:
        s.ReceiveName = (dir_ / ("FAX" + std::to_string(++names_) + ".APF")).string();
        return 0;
      case qv::kFaxMsgAccept:
        ++acceptAsked_;
        return accept_ ? 1 : 0;
      case qv::kFaxMsgError:
        errors_.push_back(param);
        return 0;
      case qv::kFaxMsgFinish:
        finish_ = param;
        finished_ = true;
        cv_.notify_all();
        return 0;
      default:
        return 0;
    }
  }

  // Waits for the session's finish; the dialogue must have gone as written.
  bool WaitFinish(int timeoutMs = 20000) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return finished_; });
  }
  void ExpectScriptOk() {
    modem_.Join();
    EXPECT_EQ(modem_.Failure(), "");
  }
  std::vector<int> Logs() {
    std::lock_guard lock(mutex_);
    return logs_;
  }
  std::vector<int> Errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  int Finish() {
    std::lock_guard lock(mutex_);
    return finish_;
  }
  std::vector<int> Progress() {
    std::lock_guard lock(mutex_);
    return progress_;
  }
  void AddJob(Job j) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(j));
  }

  // Writes an APF file whose pages are line records; `fine` per page.
  std::string MakeFax(const std::string& name, const std::vector<std::vector<std::string>>& pages,
                      const std::vector<bool>& fine = {}) {
    const std::string path = (dir_ / name).string();
    qv::TApfWriter w;
    EXPECT_EQ(w.CreateFaxFile(path), 0);
    for (size_t i = 0; i < pages.size(); ++i) {
      const bool f = i < fine.size() && fine[i];
      EXPECT_EQ(w.BeginPage(uint16_t(qv::pfLineLengths | (f ? qv::pfHighRes : 0))), 0);
      for (const std::string& rec : pages[i])
        EXPECT_EQ(w.AppendLineRecord({reinterpret_cast<const uint8_t*>(rec.data()), rec.size()}), 0);
      EXPECT_EQ(w.EndPage(), 0);
    }
    EXPECT_EQ(w.FinishFaxFile("SENDER"), 0);
    return path;
  }

  FakeModem modem_;
  FastClock clock_;
  fs::path dir_;
  std::unique_ptr<qv::TQvPosixDispatcher> disp_;
  qv::TFaxSession* session_ = nullptr;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  std::vector<int> logs_, errors_, progress_;
  int firstStatus_ = 0, lastStatus_ = 0, names_ = 0, acceptAsked_ = 0;
  bool accept_ = true;
  bool finished_ = false;
  int finish_ = INT_MIN;
};

}  // namespace qvtest
