# Fuzz targets of the board layer.
node_fuzz(board_inputs board_inputs_fuzz.cpp LIBS node_board)
