Result = CDate(2958466)
