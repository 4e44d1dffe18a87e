// Units managers of several tasks convert at once over one state vector.
#include <cmath>
#include <thread>
#include <vector>

#include "framework/units/suds.h"
#include "framework/units/tests/scum_fixture.h"

TEST_F(ScumFixture, HandlesOfSeveralTasksConvertAtOnce) {
  setI64(IST_std_freqMult64, 3);
  setI64(IST_std_freqOffs64, 0);
  constexpr int kTasks = 4;
  std::vector<Scum_Handle*> handles;
  for (int t = 0; t < kTasks; ++t) {
    Scum_Handle* other = scum_open(mm, &inst_scum);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->registerHandle(other, "istate", is), hap_OK);
    handles.push_back(other);
  }
  std::vector<int> failures(kTasks, 0);
  std::vector<std::thread> tasks;
  for (int t = 0; t < kTasks; ++t) {
    tasks.emplace_back([&, t] {
      Scum_Handle* s = handles[t];
      for (int n = 0; n < 2000; ++n) {
        const int32_t in = n + t;
        int32_t out = 0;
        if (s->convert(s, &out, &in, nox_I32, sud_c1MultHz, nox_I32, sud_c1OffsHz) != hap_OK ||
            out != 3 * in)
          ++failures[t];
        const double dbm = double(n % 40);
        double w = 0;
        if (s->convert(s, &w, &dbm, nox_F64, sud_plend_wattsF64_wattsF64, nox_F64,
                       sud_plend_dbmF64_wattsF64) != hap_OK ||
            std::fabs(w / std::pow(10.0, (dbm - 30.0) / 10.0) - 1.0) > 1e-12)
          ++failures[t];
      }
    });
  }
  for (auto& task : tasks) task.join();
  for (int t = 0; t < kTasks; ++t) {
    EXPECT_EQ(failures[t], 0) << t;
    handles[t]->head.close(handles[t]);
  }
}
