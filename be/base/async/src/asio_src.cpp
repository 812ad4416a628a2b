// The one compiled copy of Asio for the whole tree.
#include <boost/asio/impl/src.hpp>
