#include "update/parallel_examination.h"

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "support/release_fixture.h"
#include "update/update_plan.h"
#include "update/verify_local_file.h"

namespace velmor::update {
namespace {

// Files 000..059 on disk, every seventh one differing from its record, and a folder where
// file 041 should be: the examination fails there.
class Examination : public testing::Test {
protected:
    Examination() {
        for (int i = 0; i < 60; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "bin/%03d", i);
            const std::string content = test::noise(1000 + i * 100, i + 1);
            files.push_back({name, content.size(), sha256_hex(content)});
            if (i == 41) {
                std::filesystem::create_directories(dir.path() / name);
            } else {
                test::write_file(dir.path() / name, i % 7 == 0 ? content + "!" : content);
            }
        }
    }

    Result<UpdatePlan> plan_of(const std::vector<ManifestFile>& listed_files,
                               const LocalCheck& check) const {
        return plan_update(ListedFiles{"1", listed_files, std::nullopt}, check);
    }
    Result<bool> sequential(const ManifestFile& file) const {
        return verify_local_file(dir.path() / file.path, file.size, file.hash);
    }

    test::TempDir dir;
    std::vector<ManifestFile> files;
};

TEST_F(Examination, OnEveryCoreGivesExactlyTheSequentialOutcome) {
    for (std::size_t threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(threads);
        // Up to the folder: the same failure.
        ParallelExamination parallel(dir.path(), files, threads);
        auto failed = plan_of(files, [&](const ManifestFile& f) { return parallel.check(f); });
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error(),
                  plan_of(files, [&](const ManifestFile& f) { return sequential(f); }).error());

        // Without it: the same pending files, in the same order.
        std::vector<ManifestFile> without(files.begin(), files.begin() + 41);
        without.insert(without.end(), files.begin() + 42, files.end());
        ParallelExamination whole(dir.path(), without, threads);
        auto planned = plan_of(without, [&](const ManifestFile& f) { return whole.check(f); });
        auto expected = plan_of(without, [&](const ManifestFile& f) { return sequential(f); });
        ASSERT_TRUE(planned.ok()) << planned.error();
        ASSERT_EQ(planned->pending.size(), expected->pending.size());
        for (std::size_t i = 0; i < expected->pending.size(); ++i)
            EXPECT_EQ(planned->pending[i].path, expected->pending[i].path);
    }
}

TEST_F(Examination, RefusesResultsTakenOutOfOrder) {
    ParallelExamination parallel(dir.path(), files, 2);
    auto skipped = parallel.check(files[1]);
    ASSERT_FALSE(skipped.ok());
    EXPECT_EQ(skipped.error(), "examined out of order: bin/001");
}

}  // namespace
}  // namespace velmor::update
