#include "report/recibo_ferias.h"

namespace recibo {
}  // namespace recibo
