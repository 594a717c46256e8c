# End to end: hand-edited and signed setups of the Hello example, installed under Wine.
if(VARNEL_TESTS)
  varnel_e2e_test(e2e-checked tests/e2e/checked_setup.sh TIMEOUT 500)
endif()
