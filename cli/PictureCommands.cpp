// decode, resize and preview: pictures.
#include "cli/Cli.h"

namespace vantorel::cli {

int Decode(const std::vector<std::string>&) { throw Failure("decode is not available yet"); }
int Resize(const std::vector<std::string>&) { throw Failure("resize is not available yet"); }
int Preview(const std::vector<std::string>&) { throw Failure("preview is not available yet"); }

}  // namespace vantorel::cli
