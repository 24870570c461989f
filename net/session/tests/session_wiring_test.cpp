// Wiring a session: every table and store comes from whoever wires it, and a forgotten one
// is named at once.
#include <gtest/gtest.h>

#include <stdexcept>

#include "net/access/message_sequence.h"
#include "net/session/session_dispatch.h"

namespace {

using namespace VRK::Net;

TEST(SessionWiring, ContextDefaultsToNoProcessWideTable)
{
    const SequenceContext context;
    EXPECT_EQ(MissingSessionParts(context),
              (std::vector<std::string>{"Tables", "Net", "Permissions", "UserMasters", "ContractRules", "Login",
                                        "UserType", "Stores", "Servers", "Flags", "Awaited", "Holidays"}));
}

TEST(SessionWiring, WiringWithAForgottenTableFailsNamingIt)
{
    CAccessSession session;
    try {
        session.Wire(SessionPartsOf(session.Sequence()));
        FAIL() << "a session without its tables was wired";
    } catch (const std::logic_error& error) {
        EXPECT_NE(std::string(error.what()).find("Tables, Net,"), std::string::npos) << error.what();
    }
    EXPECT_EQ(session.Dispatch(), nullptr);
}

}  // namespace
