#include "update/update_plan.h"

#include <gtest/gtest.h>

#include "update/release/client_file_url.h"
#include "update/release/temporary_path.h"

namespace velmor::update {
namespace {

using nlohmann::json;

json record(char digit, int size = 1) {
    return {{"size", size}, {"hash", std::string(64, digit)}};
}

TEST(UpdatePlan, ExaminesInByteOrderAndListsOnlyWhatDiffers) {
    // Written out of order: the plan follows the byte order of the paths.
    const json manifest = json::parse(R"({"version":"2.0","files":{
        "bin/b":{"size":2,"hash":")" + std::string(64, 'B') +
                                      R"("},
        "bin/vxc.bin":{"size":1,"hash":")" +
                                      std::string(64, 'a') + R"("},
        "bin/Z":{"size":3,"hash":")" + std::string(64, 'c') +
                                      R"("}}})");
    std::vector<std::string> examined;
    auto plan = plan_update(manifest, [&](const ManifestFile& file) -> Result<bool> {
        examined.push_back(file.path);
        return file.path == "bin/vxc.bin";
    });
    ASSERT_TRUE(plan.ok()) << plan.error();
    EXPECT_EQ(examined, (std::vector<std::string>{"bin/Z", "bin/b", "bin/vxc.bin"}));
    EXPECT_EQ(plan->version, "2.0");
    ASSERT_EQ(plan->pending.size(), 2u);
    EXPECT_EQ(plan->pending[0].path, "bin/Z");
    EXPECT_EQ(plan->pending[0].size, 3u);
    EXPECT_EQ(plan->pending[1].hash, std::string(64, 'b'));
}

TEST(UpdatePlan, FirstFailureEndsTheExamination) {
    struct Case {
        json files;
        std::string error;
        std::vector<std::string> examined;
    };
    const Case cases[] = {
        // An invalid path after files that differ: nothing is planned.
        {{{"bin/a", record('a')}, {"bin/vxc.bin", record('b')}, {"bin/zz/", record('c')}},
         "caminho inválido no manifest: bin/zz/",
         {"bin/a", "bin/vxc.bin"}},
        {{{"bin/a", {{"size", 1.5}, {"hash", std::string(64, 'a')}}}, {"bin/vxc.bin", record('b')}},
         "tamanho invalido no manifest: bin/a",
         {}},
        {{{"bin/a", record('a')}, {"bin/vxc.bin", {{"size", 1}, {"hash", "abc"}}}},
         "SHA-256 invalido no manifest: bin/vxc.bin",
         {"bin/a"}},
        {{{"bin/a", record('a')}, {"bin/broken", record('b')}, {"bin/vxc.bin", record('c')}},
         "verificar bin/broken: Is a directory",
         {"bin/a", "bin/broken"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> examined;
        auto plan = plan_update({{"version", "1"}, {"files", c.files}},
                                [&](const ManifestFile& file) -> Result<bool> {
                                    examined.push_back(file.path);
                                    if (file.path == "bin/broken") return fail("Is a directory");
                                    return false;
                                });
        ASSERT_FALSE(plan.ok()) << c.error;
        EXPECT_EQ(plan.error(), c.error);
        EXPECT_EQ(examined, c.examined) << c.error;
    }
}

TEST(UpdatePlan, RefusesNamesTheSystemCannotHoldBeforeExaminingAny) {
    // Linux holds every one of these; Windows none.
    struct Case {
        json files;
        std::string windows_error;
    };
    const Case cases[] = {
        {{{"bin/CON.txt", record('a')}, {"bin/vxc.bin", record('b')}},
         "caminho que o Windows não aceita no manifest: bin/CON.txt"},
        {{{"bin/A.dat", record('a')}, {"bin/a.dat", record('b')}, {"bin/vxc.bin", record('c')}},
         "caminhos que o Windows não distingue no manifest: bin/A.dat e bin/a.dat"},
        {{{"bin/Vxc.bin", record('a')}, {"bin/vxc.bin", record('b')}},
         "caminhos que o Windows não distingue no manifest: bin/Vxc.bin e bin/vxc.bin"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> examined;
        auto plan = plan_update({{"version", "1"}, {"files", c.files}},
                                [&](const ManifestFile& file) -> Result<bool> {
                                    examined.push_back(file.path);
                                    return false;
                                });
#ifdef _WIN32
        ASSERT_FALSE(plan.ok()) << c.windows_error;
        EXPECT_EQ(plan.error(), c.windows_error);
        EXPECT_TRUE(examined.empty()) << c.windows_error;
#else
        ASSERT_TRUE(plan.ok()) << plan.error();
        EXPECT_EQ(examined.size(), c.files.size()) << c.windows_error;
#endif
    }
}

TEST(TemporaryName, ReplacesTheLastExtensionWithVxtmpAndNeverMeetsAListedPath) {
    struct Case {
        const char* path;
        std::vector<const char*> also_listed;
        const char* temporary;
    };
    const Case cases[] = {
        {"bin/vxc.bin", {}, "bin/vxc.vxtmp"},
        {"bin/data/map.tar.gz", {}, "bin/data/map.tar.vxtmp"},
        {"bin/readme", {}, "bin/readme.vxtmp"},
        {"bin/.cfg", {}, "bin/.cfg.vxtmp"},
        {"bin/a.dat", {"bin/a.spr"}, "bin/a.vxtmp"},  // two files, one temporary, one at a time
        {"bin/v1.2/x", {}, "bin/v1.2/x.vxtmp"},
        {"bin/name.", {}, "bin/name.vxtmp"},
        // Never the file itself, another listed file, or a folder of one.
        {"bin/a.vxtmp", {}, "bin/a.vxtmp.vxtmp"},
        {"bin/a.dat", {"bin/a.vxtmp"}, "bin/a.vxtmp.vxtmp"},
        {"bin/x", {"bin/x.vxtmp", "bin/x.vxtmp.vxtmp"}, "bin/x.vxtmp.vxtmp.vxtmp"},
        {"bin/a.dat", {"bin/a.vxtmp/inner"}, "bin/a.vxtmp.vxtmp"},
    };
    for (const Case& c : cases) {
        OccupiedPaths occupied;
        add_occupied(occupied, c.path);
        for (const char* other : c.also_listed)
            add_occupied(occupied, other);
        EXPECT_EQ(temporary_path(c.path, occupied), c.temporary) << c.path;
    }
}

TEST(ClientFileUrl, EncodesAsAWhatwgParserDoes) {
    const std::string base = "https://up.example:8443";
    struct Case {
        const char* path;
        std::string url;
    };
    const Case cases[] = {
        {"bin/vxc.bin", base + "/client/files/bin/vxc.bin"},
        {"bin/a b/ç.dat", base + "/client/files/bin/a%20b/%C3%A7.dat"},
        {"bin/\"q\"<>`{}", base + "/client/files/bin/%22q%22%3C%3E%60%7B%7D"},
        {"bin/100%.txt", base + "/client/files/bin/100%.txt"},
        {"bin/a#frag", base + "/client/files/bin/a"},
        {"bin/a?x=1 2'/b#f", base + "/client/files/bin/a?x=1%202%27/b"},
        {"bin/%2e%2e/x", base + "/client/files/x"},
        {"bin/a\tb", base + "/client/files/bin/ab"},
        // The end of the path is the end of the URL, which a parser would strip.
        {"bin/name ", base + "/client/files/bin/name%20"},
        {"bin/name \t\x01", base + "/client/files/bin/name%20%09%01"},
        {"bin/a b \n/c ", base + "/client/files/bin/a%20b%20/c%20"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(client_file_url(base, c.path), c.url) << c.path;
}

}  // namespace
}  // namespace velmor::update
