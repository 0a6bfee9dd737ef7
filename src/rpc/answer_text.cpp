/*
 * Joins the three pieces into one string, reserved once at the full size.
 */
#include "rpc/answer_text.hpp"

namespace orvochain_fullnode_wallet::rpc {

std::string AnswerText::str() const {
  std::string whole;
  whole.reserve(size());
  for (auto piece : pieces()) whole.append(piece);
  return whole;
}

}  // namespace orvochain_fullnode_wallet::rpc
