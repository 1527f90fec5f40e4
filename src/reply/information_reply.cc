// Placeholder until this reply lands.
#include "reply/information_reply.h"
