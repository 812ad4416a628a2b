// The one compiled copy of Beast for the whole tree.
#include <boost/beast/src.hpp>
