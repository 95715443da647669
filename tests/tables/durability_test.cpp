// A writer process killed with SIGKILL at random moments while it appends,
// edits and deletes through the record-table layer: after every kill the
// table opens, every record whose Post had returned is there with at least
// the value posted, and each tag walks the table in key order.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>

#include "tablefixture.h"
#include "tables/cdx.h"
#include "tables/xbtable.h"

namespace qv::test {
namespace {

constexpr int kKills = 200;
constexpr int kMaxRows = 3000;

struct Report {
  int32_t kind;  // 1 appended, 2 edited, 3 deleted
  int32_t seq;
  int32_t value;
};

// The child: appends rows (SEQ = its number), edits older ones with growing
// values and deletes some, telling the parent after each Post returned.
[[noreturn]] void Writer(const std::string& folder, int out, uint32_t seed) {
  TXbTable t;
  t.DatabaseName = folder;
  t.TableName = "KILL.DBF";
  if (t.Open() != 0) ::_exit(3);
  std::mt19937 rng(seed);
  for (int step = 0;; ++step) {
    const int rows = xb_Select(t.WorkArea()), count = xb_RecCount();
    xb_Select(rows);
    Report r{};
    if (count < kMaxRows && rng() % 3 != 0) {
      t.Append();
      r = {1, count + 1, 0};
      t.SetAsInteger("SEQ", r.seq);
      t.SetAsString("NAME", "name" + std::to_string(rng() % 1000));
      t.SetAsInteger("VALUE", 0);
    } else if (count > 0) {
      const int seq = 1 + static_cast<int>(rng() % count);
      if (!t.GoTo(seq) || !t.Edit()) ::_exit(4);
      if (rng() % 10 == 0) {
        t.Cancel();
        if (t.Delete() != 0) ::_exit(5);
        r = {3, seq, 0};
        if (::write(out, &r, sizeof r) != sizeof r) ::_exit(6);
        continue;
      }
      r = {2, seq, static_cast<int32_t>(t.AsInteger("VALUE") + 1 + rng() % 5)};
      t.SetAsInteger("VALUE", r.value);
      t.SetAsString("NAME", "edit" + std::to_string(rng() % 1000));
    } else {
      continue;
    }
    if (t.Post() != 0) ::_exit(7);
    if (::write(out, &r, sizeof r) != sizeof r) ::_exit(6);
  }
}

class DurabilityTest : public TableTest {};

TEST_F(DurabilityTest, KilledWriterLosesNothingPosted) {
  MakeTable("KILL.DBF", {"SEQ,N,8,0", "NAME,C,20,0", "VALUE,N,10,0"});
  ASSERT_TRUE(xb_IndexTag("", "SEQ", "SEQ", 0, 1, ""));
  ASSERT_TRUE(xb_IndexTag("", "NAME", "UPPER(NAME)", 0, 0, ".not. deleted()"));
  xb_Close();

  std::map<int, int> value;  // seq -> least value it must have
  std::set<int> deleted;
  std::mt19937 rng(12345);
  int appended = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      Writer(dir_.string(), fds[1], static_cast<uint32_t>(kill));
    }
    ::close(fds[1]);
    // Let the writer get going, then kill it at a random moment.
    pollfd p{fds[0], POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1) << "writer never posted (kill " << kill << ")";
    ::usleep(static_cast<useconds_t>(rng() % 4000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped by itself with " << WEXITSTATUS(status);
    Report r;
    while (::read(fds[0], &r, sizeof r) == sizeof r) {
      if (r.kind == 1) {
        value[r.seq] = 0;
        appended = std::max(appended, r.seq);
      }
      if (r.kind == 2) value[r.seq] = std::max(value[r.seq], r.value);
      if (r.kind == 3) deleted.insert(r.seq);
    }
    ::close(fds[0]);

    // The index on disk is always a whole file (old or new), never torn.
    std::vector<xb::CdxTagData> tags;
    ASSERT_EQ(xb::ReadCdx(ReadAll(Path("KILL.CDX")), [](const std::string&) { return ' '; }, &tags), 0);

    ASSERT_NE(xb_Use(Path("KILL.DBF"), "KILL", 0, "XBFOX"), 0) << "kill " << kill << " error " << xb_Error();
    ASSERT_GE(xb_RecCount(), appended);
    for (const auto& [seq, least] : value) {
      ASSERT_TRUE(xb_Go(seq));
      ASSERT_EQ(std::stoi(xb_GetTrimString("SEQ")), seq);
      ASSERT_GE(std::stoi(xb_GetTrimString("VALUE")), least) << "seq " << seq;
    }
    for (int seq : deleted) {
      ASSERT_TRUE(xb_Go(seq));
      ASSERT_TRUE(xb_Deleted()) << "seq " << seq;
    }
    // Each tag walks every record it should hold, in key order.
    xb_SetOrder(1);
    int expected = xb_RecCount(), walked = 0, previous = 1 << 30;
    for (xb_GoTop(); !xb_Eof(); xb_Skip(1), ++walked) {
      const int seq = std::stoi(xb_GetTrimString("SEQ"));
      ASSERT_LT(seq, previous);
      previous = seq;
    }
    ASSERT_EQ(walked, expected);
    xb_SetOrder(2);
    std::string last;
    walked = 0;
    for (xb_GoTop(); !xb_Eof(); xb_Skip(1), ++walked) {
      std::string name = xb_EvalString("UPPER(NAME)");
      ASSERT_LE(last, name);
      ASSERT_FALSE(xb_Deleted());
      last = name;
    }
    xb_SetOrder(0);
    xb_Query(".not. deleted()");
    ASSERT_EQ(walked, xb_QueryRecCount());
    xb_Close();
  }
  EXPECT_GT(appended, 100);
}

}  // namespace
}  // namespace qv::test
