// Placeholder until this reply lands.
#include "reply/file_reply.h"
