// The varnel command line. Exit codes: 0 ok, 1 the input is wrong (or a setup is damaged),
// 2 usage.
#pragma once

namespace varnel::builder {

enum ExitCode { ExitOk = 0, ExitBadInput = 1, ExitUsage = 2 };

int RunCli(int argc, char** argv);

}  // namespace varnel::builder
