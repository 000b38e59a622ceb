/*
 * Tests how the registry root for machine-wide settings is chosen: ProbeMachineRoot gives
 * HKEY_LOCAL_MACHINE when the machine registry file named by an environment variable can be
 * written, and HKEY_CURRENT_USER otherwise, leaving no probe key in either root. The fixture
 * points both registry variables into a fresh scratch folder before each test, so every case
 * starts from empty registries. MachineRoot reports HKEY_LOCAL_MACHINE until InitMachineRoot runs,
 * and a second InitMachineRoot call does not change its answer.
 */
#include "shell/machineroot.h"
#include "tests/testsupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>

using namespace win;

namespace {

// Reads in binary so the bytes compare exactly; a file that cannot be opened gives an empty
// string.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Both roots in a fresh folder; the machine root where each test puts it.
class MachineRootTest : public ::testing::Test {
protected:
    // Runs before each test and overwrites both variables, since the tests repoint the machine
    // variable partway through.
    void SetUp() override {
        setenv(kUserRegistryVariable, (scratch_ / "user.db").c_str(), 1);
        setenv(kMachineRegistryVariable, (scratch_ / "machine/registry.db").c_str(), 1);
    }
    static bool ProbeKeyIn(HKEY root) {
        TRegistry reg;
        reg.SetRootKey(root);
        return reg.KeyExists(std::string("\\Software\\") + kMachineRootProbeKey);
    }
    ScratchDir scratch_;
};

TEST_F(MachineRootTest, AWritableMachineRootIsChosenAndKeepsNoProbeKey) {
    EXPECT_EQ(HKEY_LOCAL_MACHINE, ProbeMachineRoot());
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software"));
    EXPECT_TRUE(reg.GetKeyNames().empty()); // the probe key came and went
    EXPECT_FALSE(ProbeKeyIn(HKEY_CURRENT_USER));
}

TEST_F(MachineRootTest, AMachineRootTheUserCannotWriteGivesTheUserRoot) {
    // Three ways of not being writable: a read-only file, a folder that cannot be made,
    // a damaged file.
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // Opening a key under the machine root leaves a registry file at the machine path, which
        // is then made read-only.
        ASSERT_TRUE(reg.OpenKey("\\Software\\HarkonData", true));
    }
    const std::string readOnly = scratch_ / "machine/registry.db";
    chmod(readOnly.c_str(), 0444);
    const std::string before = FileBytes(readOnly);
    EXPECT_EQ(HKEY_CURRENT_USER, ProbeMachineRoot());
    // The probe must leave a file it cannot write byte for byte as it was.
    EXPECT_EQ(before, FileBytes(readOnly));

    std::ofstream(scratch_ / "plainfile") << "x";
    // A path beneath a plain file cannot become a folder, so no registry file can be made there.
    setenv(kMachineRegistryVariable, (scratch_ / "plainfile/registry.db").c_str(), 1);
    EXPECT_EQ(HKEY_CURRENT_USER, ProbeMachineRoot());

    // Five thousand copies of one letter are not a registry file the probe can open.
    std::ofstream(scratch_ / "damaged.db") << std::string(5000, 'D');
    setenv(kMachineRegistryVariable, (scratch_ / "damaged.db").c_str(), 1);
    EXPECT_EQ(HKEY_CURRENT_USER, ProbeMachineRoot());

    EXPECT_FALSE(ProbeKeyIn(HKEY_CURRENT_USER));
    setenv(kMachineRegistryVariable, readOnly.c_str(), 1);
    // Pointing back at the read-only file checks that the failed probe left no key in it either.
    EXPECT_FALSE(ProbeKeyIn(HKEY_LOCAL_MACHINE));
}

TEST_F(MachineRootTest, TheRootIsFixedByTheFirstStartUpProbe) {
    std::ofstream(scratch_ / "plainfile") << "x";
    setenv(kMachineRegistryVariable, (scratch_ / "plainfile/registry.db").c_str(), 1);
    // The answer before the probe is HKEY_LOCAL_MACHINE even though this machine path cannot be
    // written.
    EXPECT_EQ(HKEY_LOCAL_MACHINE, MachineRoot()); // before the probe
    InitMachineRoot();
    EXPECT_EQ(HKEY_CURRENT_USER, MachineRoot());
    setenv(kMachineRegistryVariable, (scratch_ / "machine/registry.db").c_str(), 1);
    InitMachineRoot(); // later calls change nothing
    EXPECT_EQ(HKEY_CURRENT_USER, MachineRoot());
}

} // namespace
