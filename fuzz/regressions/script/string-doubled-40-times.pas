var s: String; i: Integer;
begin
  s := 'a';
  for i := 1 to 40 do
    s := s + s;
end.
