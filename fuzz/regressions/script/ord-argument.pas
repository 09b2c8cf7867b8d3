var i: Integer;
begin
  i := Ord('A');
  if i <> 65 then RaiseException(erCustomError, 'Ord');
end.
